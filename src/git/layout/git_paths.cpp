/*
 * Turns object and pack names into file paths, taking the folder layout from git_dir_paths.h and
 * adding only the hex name, prefix and extension.
 */
#include "git/layout/git_paths.h"

#include "git/layout/git_dir_paths.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kPackPrefix = "pack-";

// The extension carries its own dot, so a pack and its index share one path up to that dot.
std::string packFolderFile(std::string_view gitDir, const Ref& pack, std::string_view extension) {
  return pathJoin(packDir(gitDir), std::string(kPackPrefix) + refToHexString(pack) + std::string(extension));
}
}  // namespace

std::string looseObjectPath(std::string_view gitDir, const Ref& ref) {
  auto [folder, file] = refSplitForPath(ref);
  return objectFilePath(gitDir, folder, file);
}

std::string packFilePath(std::string_view gitDir, const Ref& pack) { return packFolderFile(gitDir, pack, ".pack"); }

std::string packIndexPath(std::string_view gitDir, const Ref& pack) { return packFolderFile(gitDir, pack, ".idx"); }

}  // namespace kelvora::git
