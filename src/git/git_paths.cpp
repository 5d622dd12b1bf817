/*
 * Builds the paths of loose objects, packs and pack indexes by joining names under the given git
 * directory. It does not look at the disk, so a path may name no file.
 */
#include "git/git_paths.h"

#include <filesystem>

namespace kelvora::git {

namespace {
constexpr std::string_view kObjects = "objects";
constexpr std::string_view kPack = "pack";
constexpr std::string_view kPackPrefix = "pack-";

// The extension includes its dot and is the only difference between a pack's two paths.
std::string packFolderFile(std::string_view gitDir, const Ref& pack, std::string_view extension) {
  std::string file = std::string(kPackPrefix) + refToHexString(pack) + std::string(extension);
  return (std::filesystem::path(gitDir) / kObjects / kPack / file).string();
}
}  // namespace

std::string looseObjectPath(std::string_view gitDir, const Ref& ref) {
  auto [folder, file] = refSplitForPath(ref);
  return (std::filesystem::path(gitDir) / kObjects / folder / file).string();
}

std::string packFilePath(std::string_view gitDir, const Ref& pack) { return packFolderFile(gitDir, pack, ".pack"); }

std::string packIndexPath(std::string_view gitDir, const Ref& pack) { return packFolderFile(gitDir, pack, ".idx"); }

}  // namespace kelvora::git
