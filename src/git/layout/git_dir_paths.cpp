/*
 * Builds the paths of references, objects and top-level files in a git directory by joining
 * strings. Every path goes through pathJoin, and the reference functions stack: the function for a
 * folder supplies the prefix for the one that names an entry in it. No state is kept between
 * calls, and tempFileName is the one function whose result changes from call to call.
 */
#include "git/layout/git_dir_paths.h"

#include <cstdint>
#include <random>

namespace kelvora::git {
namespace {

constexpr char kSeparator = '/';
constexpr std::string_view kObjects = "objects";
constexpr std::string_view kRemotes = "refs/remotes";
constexpr std::string_view kTags = "refs/tags";
constexpr std::string_view kHeads = "refs/heads";
constexpr std::string_view kHead = "HEAD";
constexpr std::string_view kPackedRefs = "packed-refs";
constexpr std::string_view kShallow = "shallow";

}  // namespace

std::string pathJoin(std::string_view a, std::string_view b) {
  // This test comes first, so an absolute b replaces a whatever a holds; in nested joins it drops
  // everything to its left.
  if (!b.empty() && b.front() == kSeparator) return std::string(b);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  // back() needs a non-empty string, which the test of a above guarantees.
  if (out.back() != kSeparator) out += kSeparator;
  out += b;
  return out;
}

std::string packDir(std::string_view gitDir) { return pathJoin(gitDir, objectsPackDir); }

std::string objectFilePath(std::string_view gitDir, std::string_view folder, std::string_view file) {
  return pathJoin(gitDir, pathJoin(kObjects, pathJoin(folder, file)));
}

std::string remotesPath(std::string_view gitDir) { return pathJoin(gitDir, kRemotes); }
std::string remotePath(std::string_view gitDir, std::string_view remote) {
  return pathJoin(remotesPath(gitDir), remote);
}
// For "/r/.git", "origin" and "main" this gives "/r/.git/refs/remotes/origin/main"; an empty
// remote adds no piece, giving "/r/.git/refs/remotes/main".
std::string remoteBranchPath(std::string_view gitDir, std::string_view remote, std::string_view branch) {
  return pathJoin(remotePath(gitDir, remote), branch);
}
std::string tagsPath(std::string_view gitDir) { return pathJoin(gitDir, kTags); }
std::string tagPath(std::string_view gitDir, std::string_view tag) { return pathJoin(tagsPath(gitDir), tag); }
std::string headsPath(std::string_view gitDir) { return pathJoin(gitDir, kHeads); }
std::string headPath(std::string_view gitDir, std::string_view branch) {
  return pathJoin(headsPath(gitDir), branch);
}
std::string headFilePath(std::string_view gitDir) { return pathJoin(gitDir, kHead); }
std::string packedRefsPath(std::string_view gitDir) { return pathJoin(gitDir, kPackedRefs); }
std::string shallowPath(std::string_view gitDir) { return pathJoin(gitDir, kShallow); }

std::string tempFileName(std::string_view gitDir) {
  std::random_device device;
  // The range includes negative numbers, so a name such as "tmp--5.tmp" can occur. Nothing here
  // creates the file or checks that the name is free.
  std::uniform_int_distribution<int32_t> draw(INT32_MIN, INT32_MAX);
  std::string name = "tmp-" + std::to_string(draw(device)) + ".tmp";
  return pathJoin(gitDir, pathJoin(kObjects, name));
}

}  // namespace kelvora::git
