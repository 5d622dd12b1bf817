/*
 * Builds the record a page needs to show one version of a file: its text, a line diff against the
 * version before, and the commit details around it. findParentFile picks the working copy or the
 * commit branch by what the request holds, and both look the path up in a commit first and turn
 * down submodules, then load the two contents and hand them to setContents. Size is asked before a
 * blob is read and the line count after, since counting needs the text. Most refusals come back as
 * a failed Result, and no record is filled until the current content is in hand.
 */
#include "query/history/parent_file.h"

#include <algorithm>
#include <chrono>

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

// The entries of a version's run that the page draws: the oldest 7, the
// newest 8, and between them the count of the others.
constexpr size_t kPathOldest = 7;
constexpr size_t kPathNewest = 8;

std::int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Fills the fields that come from the two contents; no previous content
// stands for the same content as the current one.
void setContents(ParentFile& out, std::optional<std::string> previous, std::string current) {
  // Must run before the next line, which moves the raw bytes away.
  out.parentFileBinary = isBinaryContent(current);
  std::string decoded = decodedContent(std::move(current));
  // An absent previous leaves the diff at its default, while an empty string is diffed as an empty
  // file. The diff has to be taken here, as the next line gives the decoded text away.
  if (previous) out.parentFileDiff = diff::diffTextLines(decodedContent(std::move(*previous)), decoded);
  out.parentFileData = displayText(std::move(decoded), out.parentFileBinary);
}

// The overview of a commit a lookup has already read, else of a fresh read.
Result<CommitOverview> overviewFromLookup(const git::CommitReader& commits, const PathInCommit& lookup) {
  if (lookup.status == PathInCommit::Status::NoCommit) return commitOverviewOf(commits, lookup.asked);
  return overviewOf(lookup.read);
}

Result<ParentFile> workingCopySide(git::Git& git, const std::string& workingCopy, const LocalRef& side) {
  // Taken before any reading, so the timestamp marks the start of the request however long the
  // lookups last.
  const std::int64_t now = secondsNow();
  std::optional<Ref> head = git::readHeadFile(git);
  if (!head) return fail(std::string(msgCantReadHead));
  const RequestPath path = requestPath(side.localRefPath);
  const git::CommitReader commits(git);
  PathInCommit lookup = locatePath(commits, *head, path);
  // A submodule's folder is no file to read.
  if (isSubmoduleEntry(git, lookup, path)) return fail(submoduleText(path));
  Result<std::string> current = readWorkingCopyPath(workingCopy, side.localRefPath);
  if (!current) return fail(current.error());
  // Starts as an empty string rather than absent: a file that HEAD does not hold is then diffed
  // against empty text, not passed off as unchanged.
  std::optional<std::string> previous(std::in_place);
  if (lookup.found()) {
    if (auto size = oversizeOf(git, lookup.entry())) return fail(tooLargeText(shownPath(path), *size));
    previous = git::readBlob(git, lookup.entry()).value_or(std::string());
    if (hasTooManyLines(*previous)) return fail(tooLargeText(shownPath(path), previous->size()));
  }
  // A HEAD commit the lookup could not read has only counted as a path not found so far; it is
  // asked for again here, and an error ends the request.
  Result<CommitOverview> headOverview = overviewFromLookup(commits, lookup);
  if (!headOverview) return fail(headOverview.error());

  ParentFile out;
  setContents(out, std::move(previous), std::move(*current));
  out.parentFileName = side.localRefPath;
  out.parentFileRef = nullRef();
  // HEAD itself is listed as the parent, since it is what the file on disk is compared with.
  out.parentFileParents.push_back(std::move(*headOverview));
  out.parentFileCommit = nullRef();
  out.parentFileTimestamp = now;
  out.parentFileTimezone = 0;
  return out;
}

Result<ParentFile> commitSide(git::Git& git, const RepoRef& side) {
  const Ref commit = git::refFromHexString(side.repoRefRevision);
  const RequestPath path = requestPath(side.repoRefPath);
  const git::CommitReader commits(git);
  PathInCommit start = locatePath(commits, commit, path, nullptr, TreeReads::InPlace);
  if (!start.found()) return fail(lookupErrorText(start, path));
  // A gitlink names a commit of another repository: nothing here to read.
  if (isSubmoduleEntry(git, start, path)) return fail(submoduleText(path));
  // Copied out now because the walk below takes start over by move.
  const Ref blob = start.entry();
  if (auto size = oversizeOf(git, blob)) return fail(tooLargeText(shownPath(path), *size));
  std::optional<std::string> current = git::readBlob(git, blob);
  if (!current) return fail("can't find file content");
  if (hasTooManyLines(*current)) return fail(tooLargeText(shownPath(path), current->size()));

  ParentFile out;
  RunSample shown;
  shown.newest = kPathNewest;
  shown.oldest = kPathOldest;
  // Goes back through the commits that hold this same blob. With the file changed in C2 and
  // requested at C5, the origin is C2 and below is the lookup in C2's first parent.
  VersionRun run = walkVersionRun(commits, path, std::move(start), &shown);
  // The walk went from the requested commit back; the page lists old to new.
  out.parentFilePath.assign(std::make_move_iterator(shown.entries.rbegin()),
                            std::make_move_iterator(shown.entries.rend()));
  out.parentFilePathLeftOut = static_cast<std::int32_t>(shown.leftOut);
  const PathInCommit& origin = run.origin;
  // A root origin is compared with the requested commit, which holds the same blob.
  std::optional<std::string> previous;
  if (run.below && run.below->found()) {
    if (auto size = oversizeOf(git, run.below->entry())) return fail(tooLargeText(shownPath(path), *size));
    previous = git::readBlob(git, run.below->entry()).value_or(std::string());
    if (hasTooManyLines(*previous)) return fail(tooLargeText(shownPath(path), previous->size()));
  } else if (run.below) {
    // The first parent exists but lacks the path, so the origin brought the file in and the diff
    // is against empty text.
    previous = std::string();
  }
  const std::vector<Ref>& parents = origin.read.info.commitParents;
  for (size_t i = 0; i < parents.size(); ++i) {
    // Only the first parent was looked up by the walk, so its read is reused; a merge's other
    // parents are read afresh.
    Result<CommitOverview> overview = i == 0 && run.below ? overviewFromLookup(commits, *run.below)
                                                          : commitOverviewOf(commits, parents[i]);
    if (!overview) return fail(overview.error());
    out.parentFileParents.push_back(std::move(*overview));
  }

  setContents(out, std::move(previous), std::move(*current));
  out.parentFileName = side.repoRefPath;
  out.parentFileRef = blob;
  out.parentFileMessage = text::toValidUtf8(origin.read.info.commitMessage);
  // The origin's id, not the requested commit's; the message, author and time come from the origin
  // too.
  out.parentFileCommit = origin.read.ref;
  out.parentFileAuthor = text::toValidUtf8(origin.read.info.commitAuthor.authorName);
  out.parentFileTimestamp = origin.read.info.commitAuthor.authorTimestamp;
  out.parentFileTimezone = origin.read.info.commitAuthor.authorTimezone;
  return out;
}

}  // namespace

Result<ParentFile> findParentFile(git::Git& git, const std::string& workingCopy, const FileRef& side) {
  if (const auto* local = std::get_if<LocalRef>(&side)) return workingCopySide(git, workingCopy, *local);
  // std::get throws std::bad_variant_access for an alternative other than RepoRef, so a new kind
  // of FileRef needs its own branch above.
  return commitSide(git, std::get<RepoRef>(side));
}

}  // namespace kelvora::query
