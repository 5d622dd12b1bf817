/*
 * Builds the view of one file as HEAD holds it: its content, its commit's details and a line diff
 * against the first parent. fileAtHead resolves HEAD, looks the path up and checks entry kind,
 * size and line count before using the bytes. previousContent repeats the size and line checks for
 * the first parent and hands its lookup back, so that the parent's overview can be made from the
 * same read. An error at any step ends the whole answer; a parent without a file at the path
 * counts as empty content instead.
 */
#include "query/history/file_at_head.h"

#include "diff/line_diff.h"
#include "git/repository/head.h"
#include "git/repository/read_object.h"
#include "query/core/binary_content.h"
#include "query/core/commit_queries.h"
#include "query/paths/file_content.h"
#include "query/history/file_history.h"
#include "query/paths/path_lookup.h"
#include "query/paths/request_path.h"
#include "query/core/shown_size.h"
#include "text/utf8.h"

namespace kelvora::query {
namespace {

constexpr std::string_view kNotFileContent = "Pattern match failure in do expression at Kelvora\\GitQuery:867:5-18";

// The first parent's content at the path: empty where the parent holds no
// file there (HEAD added it); an error where the parent cannot be read.
// `lookup` keeps what was read of the parent.
Result<std::string> previousContent(const git::CommitReader& commits, const PathInCommit& head,
                                    const RequestPath& path, PathInCommit& lookup) {
  // For a root commit `lookup` stays as the caller made it; the caller's loop over parents then
  // has no rounds and doesn't look at it.
  if (head.read.info.commitParents.empty()) return std::string();
  const Ref& parent = head.read.info.commitParents.front();
  lookup = locatePath(commits, parent, path, &head);
  // These two mean the parent itself couldn't be read. Treated as a missing file, they would make
  // the diff show the whole file as added.
  if (lookup.status == PathInCommit::Status::NoCommit || lookup.status == PathInCommit::Status::NoTree) {
    return fail(lookupErrorText(lookup, path));
  }
  if (!lookup.found()) return std::string();
  if (auto size = oversizeOf(commits.git(), lookup.entry())) return fail(tooLargeText(shownPath(path), *size));
  std::optional<git::Object> object = git::readObject(commits.git(), lookup.entry());
  if (!object) return fail(cantReadFileText(path, parent));
  auto* blob = std::get_if<git::Blob>(&*object);
  // An entry that is no blob, such as a folder the file replaced, counts as no previous version;
  // at HEAD the same case is an error.
  if (blob == nullptr) return std::string();
  // Lines can be counted only once the bytes are read, hence a second check after the one on size.
  if (hasTooManyLines(blob->bytes)) return fail(tooLargeText(shownPath(path), blob->bytes.size()));
  return std::move(blob->bytes);
}

}  // namespace

Result<ParentFile> fileAtHead(git::Git& git, std::string_view pathText) {
  std::optional<Ref> headRef = git::readHeadFile(git);
  if (!headRef) return fail(std::string(msgCantReadHead));
  const RequestPath path = requestPath(pathText);
  const git::CommitReader commits(git);
  PathInCommit head = locatePath(commits, *headRef, path);
  if (!head.found()) return fail(lookupErrorText(head, path));
  // A gitlink names a commit of another repository: nothing here to read.
  if (isSubmoduleEntry(git, head, path)) return fail(submoduleText(path));
  if (auto size = oversizeOf(git, head.entry())) return fail(tooLargeText(shownPath(path), *size));
  std::optional<git::Object> object = git::readObject(git, head.entry());
  if (!object) return fail("Error can't find file (" + shownPath(path) + ") content in HEAD");
  auto* current = std::get_if<git::Blob>(&*object);
  if (current == nullptr) return fail(std::string(kNotFileContent));
  if (hasTooManyLines(current->bytes)) return fail(tooLargeText(shownPath(path), current->bytes.size()));
  PathInCommit firstParent;
  Result<std::string> previous = previousContent(commits, head, path, firstParent);
  if (!previous) return fail(previous.error());

  ParentFile out;
  const std::vector<Ref>& parents = head.read.info.commitParents;
  for (size_t i = 0; i < parents.size(); ++i) {
    // With parents A and B, A's overview comes from the lookup previousContent filled, while B is
    // read here.
    Result<CommitOverview> overview = i == 0 && firstParent.status != PathInCommit::Status::NoCommit
                                          ? overviewOf(firstParent.read)
                                          : commitOverviewOf(commits, parents[i]);
    if (!overview) return fail(overview.error());
    out.parentFileParents.push_back(std::move(*overview));
  }
  // Tested on the raw bytes, before the next line moves them away.
  out.parentFileBinary = isBinaryContent(current->bytes);
  std::string decoded = decodedContent(std::move(current->bytes));
  out.parentFileDiff = diff::diffTextLines(decodedContent(std::move(*previous)), decoded);
  // Moved only after the diff has used it. Binary content is left out here, though its diff is
  // still made.
  if (!out.parentFileBinary) out.parentFileData = std::move(decoded);
  out.parentFileName = shownPath(path);
  out.parentFileRef = head.entry();
  out.parentFileMessage = text::toValidUtf8(head.read.info.commitMessage);
  out.parentFileCommit = head.read.ref;
  out.parentFilePath.push_back(commitPathOf(head.read.ref, head.read.info));
  out.parentFileAuthor = text::toValidUtf8(head.read.info.commitAuthor.authorName);
  out.parentFileTimestamp = head.read.info.commitAuthor.authorTimestamp;
  out.parentFileTimezone = head.read.info.commitAuthor.authorTimezone;
  return out;
}

}  // namespace kelvora::query
