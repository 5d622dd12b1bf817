// The bytes of a file as a commit stores it, and the reads of blob objects
// that the file queries share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "git/object/objects.h"
#include "git/repository/repository.h"
#include "query/paths/path_lookup.h"
#include "query/core/result.h"

namespace kelvora::query {

inline constexpr std::string_view msgCantReadHead = "Can't read HEAD";

// "Can't read file (" + path + ") content in commit (" + hex + ")".
std::string cantReadFileText(const RequestPath& path, const Ref& commit);

// "/sub is a submodule": a submodule's path names a commit of another
// repository, no file to show, blame or compare.
std::string submoduleText(const RequestPath& path);
// Whether the entry a Found lookup reached is a submodule (a gitlink in its folder's tree).
bool isSubmoduleEntry(git::Git& git, const PathInCommit& lookup, const RequestPath& path);

// submoduleText when HEAD holds a submodule at the working-copy path `path`.
std::optional<std::string> workingSubmoduleText(git::Git& git, const RequestPath& path);

// A file found in a commit: the lookup and the blob's bytes.
struct CommittedFile {
  PathInCommit lookup;
  std::string bytes;
};
// The file at `path` in `commit`, with the errors of fileContentAtCommit.
Result<CommittedFile> readCommittedFile(const git::CommitReader& commits, const Ref& commit, const RequestPath& path);

// The commit's record and the bytes of the blob at `path`; the errors of
// findFileInCommit, or "Can't read file (" + path + ") content in commit (" +
// hex + ")" when the entry is not a readable blob (submoduleText for a submodule).
Result<std::pair<git::CommitInfo, std::string>> fileContentAtCommit(git::Git& git, const Ref& commit,
                                                                    const RequestPath& path);

// Contents as the file views show and diff them: decoded leniently (valid
// UTF-8, so that equal decoded lines are equal bytes). Content that is
// already valid comes back as it is, without a copy.
std::string decodedContent(std::string bytes);
// The decoded text with every CR removed, or the empty text for binary content.
std::string displayText(std::string decoded, bool binary);

}  // namespace kelvora::query
