// Paths of the reference folders and files inside a git directory. Pure
// joins: nothing here touches the disk. Names are joined as given, so a
// branch "feature/x" lands in refs/heads/feature/x; which names may reach a
// path at all is decided by isAcceptedRefName (ref_names.h).
#pragma once

#include <string>
#include <string_view>

namespace kelvora::git {

// a joined with b: b alone when it is absolute, the other one when either is
// empty, no doubled separator when a already ends in one.
std::string pathJoin(std::string_view a, std::string_view b);

// "objects/pack", relative to the git directory.
inline constexpr std::string_view objectsPackDir = "objects/pack";

// <git>/objects/pack
std::string packDir(std::string_view gitDir);
// <git>/objects/<folder>/<file>
std::string objectFilePath(std::string_view gitDir, std::string_view folder, std::string_view file);
// <git>/refs/remotes, <git>/refs/remotes/<remote>, <git>/refs/remotes/<remote>/<branch>
std::string remotesPath(std::string_view gitDir);
std::string remotePath(std::string_view gitDir, std::string_view remote);
std::string remoteBranchPath(std::string_view gitDir, std::string_view remote, std::string_view branch);
// <git>/refs/tags and <git>/refs/tags/<tag>
std::string tagsPath(std::string_view gitDir);
std::string tagPath(std::string_view gitDir, std::string_view tag);
// <git>/refs/heads and <git>/refs/heads/<branch>
std::string headsPath(std::string_view gitDir);
std::string headPath(std::string_view gitDir, std::string_view branch);
// <git>/HEAD and <git>/packed-refs
std::string headFilePath(std::string_view gitDir);
std::string packedRefsPath(std::string_view gitDir);
// <git>/shallow: the boundary commits of a shallow clone
std::string shallowPath(std::string_view gitDir);
// <git>/objects/tmp-<random 32-bit number>.tmp; draws from a generator of its own.
std::string tempFileName(std::string_view gitDir);

}  // namespace kelvora::git
