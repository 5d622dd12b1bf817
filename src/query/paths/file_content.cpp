/*
 * Reads a file's bytes as a commit stores them and prepares them for showing. readCommittedFile
 * locates the path, then turns away submodules, oversized blobs, unreadable blobs and content with
 * too many lines, in that order. fileContentAtCommit keeps only the commit's record and the bytes
 * of that result. Raw bytes pass through decodedContent before displayText, whose caller decides
 * whether they are binary.
 */
#include "query/paths/file_content.h"

#include <algorithm>

#include "git/object/tree_body.h"
#include "git/repository/head.h"
#include "git/repository/read_object.h"
#include "query/core/shown_size.h"
#include "text/utf8.h"

namespace kelvora::query {

std::string cantReadFileText(const RequestPath& path, const Ref& commit) {
  return "Can't read file (" + shownPath(path) + ") content in commit (" + git::refToHexString(commit) + ")";
}

std::string submoduleText(const RequestPath& path) { return shownPath(path) + " is a submodule"; }

bool isSubmoduleEntry(git::Git& git, const PathInCommit& lookup, const RequestPath& path) {
  if (!lookup.found() || path.empty() || lookup.trail.size() < 2) return false;
  // The ref before the last is the folder that holds the entry: for "a/b" the trail is root, a, b,
  // and trail[1] is read.
  std::shared_ptr<const git::ParsedTree> folder = git::readTree(git, lookup.trail[lookup.trail.size() - 2]);
  if (!folder) return false;
  const NameSpellings& spellings = path.back();
  return std::any_of(folder->entries.begin(), folder->entries.end(), [&](const git::TreeEntry& entry) {
    // The trail keeps refs without modes, so the entry is found again in its folder. The name is
    // compared too, because another entry may hold the same ref.
    return entry.ref == lookup.entry() && git::entryKind(entry.mode) == git::EntryKind::Gitlink &&
           std::find(spellings.begin(), spellings.end(), entry.name) != spellings.end();
  });
}

std::optional<std::string> workingSubmoduleText(git::Git& git, const RequestPath& path) {
  // An unreadable HEAD gives the same absent result as a path that is no submodule.
  std::optional<Ref> head = git::readHeadFile(git);
  if (!head) return std::nullopt;
  if (!isSubmoduleEntry(git, locatePath(git::CommitReader(git), *head, path), path)) return std::nullopt;
  return submoduleText(path);
}

Result<CommittedFile> readCommittedFile(const git::CommitReader& commits, const Ref& commit,
                                        const RequestPath& path) {
  PathInCommit lookup = locatePath(commits, commit, path);
  if (!lookup.found()) return fail(lookupErrorText(lookup, path));
  // A gitlink names a commit of another repository: nothing here to read.
  if (isSubmoduleEntry(commits.git(), lookup, path)) return fail(submoduleText(path));
  // The size is asked before readBlob, so an oversized blob is turned away before its bytes are
  // loaded; the line count below needs the bytes.
  if (auto size = oversizeOf(commits.git(), lookup.entry())) return fail(tooLargeText(shownPath(path), *size));
  std::optional<std::string> bytes = git::readBlob(commits.git(), lookup.entry());
  if (!bytes) return fail(cantReadFileText(path, commit));
  if (hasTooManyLines(*bytes)) return fail(tooLargeText(shownPath(path), bytes->size()));
  return CommittedFile{std::move(lookup), std::move(*bytes)};
}

Result<std::pair<git::CommitInfo, std::string>> fileContentAtCommit(git::Git& git, const Ref& commit,
                                                                    const RequestPath& path) {
  Result<CommittedFile> file = readCommittedFile(git::CommitReader(git), commit, path);
  if (!file) return fail(file.error());
  return std::pair{std::move(file->lookup.read.info), std::move(file->bytes)};
}

std::string decodedContent(std::string bytes) {
  if (text::isValidUtf8(bytes)) return bytes;
  return text::toValidUtf8(bytes);
}

std::string displayText(std::string decoded, bool binary) {
  if (binary) return {};
  const size_t firstCr = decoded.find('\r');
  if (firstCr != std::string::npos) {
    // Erasing starts at the first CR, so text without one is left untouched. "a\r\nb" becomes
    // "a\nb", and a CR with no LF after it goes too.
    decoded.erase(std::remove(decoded.begin() + static_cast<std::ptrdiff_t>(firstCr), decoded.end(), '\r'),
                  decoded.end());
  }
  return decoded;
}

}  // namespace kelvora::query
