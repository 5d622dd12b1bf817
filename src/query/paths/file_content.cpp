#include "query/paths/file_content.h"

#include <algorithm>

#include "git/repository/read_object.h"
#include "query/core/shown_size.h"
#include "text/utf8.h"

namespace kelvora::query {

std::string cantReadFileText(const RequestPath& path, const Ref& commit) {
  return "Can't read file (" + shownPath(path) + ") content in commit (" + git::refToHexString(commit) + ")";
}

Result<CommittedFile> readCommittedFile(const git::CommitReader& commits, const Ref& commit,
                                        const RequestPath& path) {
  PathInCommit lookup = locatePath(commits, commit, path);
  if (!lookup.found()) return fail(lookupErrorText(lookup, path));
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
    decoded.erase(std::remove(decoded.begin() + static_cast<std::ptrdiff_t>(firstCr), decoded.end(), '\r'),
                  decoded.end());
  }
  return decoded;
}

}  // namespace kelvora::query
