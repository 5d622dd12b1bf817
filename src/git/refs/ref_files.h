// Reading loose reference files: refs/heads/<branch>, refs/tags/<tag>,
// refs/remotes/<remote>/<branch> and files directly in refs/remotes. A
// reference file holds 40 hex digits at its very start; whatever follows
// (a line end) is ignored. Names pass isAcceptedRefName first: a refused
// name reads like a missing file. Nothing is cached.
#pragma once

#include <string>
#include <string_view>

#include "git/object/ref.h"

namespace kelvora::git {

// The Ref spelt by the first 40 bytes of a reference file (all of them when
// shorter); throws the refFromHex errors for a short or non-hex start.
Ref refFromFileContent(std::string_view content);

// The Ref in refs/heads/<branch>; throws FatalError when the file cannot be read.
Ref readHead(std::string_view gitDir, std::string_view branch);
// The Ref in refs/tags/<tag>; throws FatalError when the file cannot be read.
Ref readTag(std::string_view gitDir, std::string_view tag);
// The Ref in refs/remotes/<name>; throws FatalError when the file cannot be read.
Ref readRemote(std::string_view gitDir, std::string_view name);
// The Ref in refs/remotes/<remote>/<branch>; throws FatalError when the file cannot be read.
Ref readRemoteBranch(std::string_view gitDir, std::string_view remote, std::string_view branch);

// Whether the reference file exists (a folder does not count); never fails.
bool headFileExists(std::string_view gitDir, std::string_view branch);
bool tagFileExists(std::string_view gitDir, std::string_view tag);
bool remoteBranchFileExists(std::string_view gitDir, std::string_view remote, std::string_view branch);

}  // namespace kelvora::git
