// Listings of the loose reference folders. Branches may live in sub-folders
// ("feature/x" is refs/heads/feature/x): listings walk them and name each
// reference by its path relative to the listed folder. Only regular files
// are references: a symbolic reference file (such as refs/remotes/origin/HEAD,
// "ref: ..."), a symlink, a FIFO or a device is left out, and symlinked
// folders are not entered (a link back up would never end). Names beginning
// with "." are never listed. Names come back sorted. Packed references are
// not consulted here (packed_refs_cache.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "git/object/ref.h"

namespace kelvora::git {

// Branch names under refs/heads; throws FatalError when the folder cannot be listed.
std::vector<std::string> headList(std::string_view gitDir);
// Tag names under refs/tags; throws FatalError when the folder cannot be listed.
std::vector<std::string> tagList(std::string_view gitDir);
// Branch names under refs/remotes/<remote>; throws FatalError when the folder
// cannot be listed or the remote name is not accepted.
std::vector<std::string> remoteBranchList(std::string_view gitDir, std::string_view remote);
// Remote names: the folders directly in refs/remotes; throws FatalError when it cannot be listed.
std::vector<std::string> remoteList(std::string_view gitDir);
// Non-symbolic reference files directly in refs/remotes; throws FatalError when it cannot be listed.
std::vector<std::string> remoteRefFileList(std::string_view gitDir);

// One loose reference: its name below the listed folder and the Ref its file holds.
struct LooseRef {
  std::string name;
  Ref ref;
  bool operator==(const LooseRef&) const = default;
};
// The references the listings above name, each file read once. Throw as
// the listings do, and the refFromFileContent errors for a file that does
// not start with 40 hex digits.
std::vector<LooseRef> headRefs(std::string_view gitDir);
std::vector<LooseRef> tagRefs(std::string_view gitDir);
std::vector<LooseRef> remoteBranchRefs(std::string_view gitDir, std::string_view remote);
std::vector<LooseRef> remoteFileRefs(std::string_view gitDir);

// True when a reference file's content is symbolic ("ref: " and a name).
bool isSymbolicRefContent(std::string_view content);

}  // namespace kelvora::git
