/*
 * Finds a submodule's repository from its folder and reads HEAD there, once the resolved
 * repository path proves to lie inside a resolved root. A failed check returns nullopt, which the
 * walk shows as unchanged.
 */
#include "query/worktree/submodule_head.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "git/layout/discovery.h"
#include "git/repository/head.h"
#include "git/repository/repository.h"

namespace kelvora::query {
namespace {

std::optional<std::string> realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool isInside(const std::string& path, const std::string& root) {
  // "/" already ends in the separator: for "/a" the test below would look at 'a' and fail.
  if (root == "/") return true;
  // The '/' test keeps "/a/bc" out of root "/a/b".
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

std::optional<git::Ref> checkedOutCommit(const std::string& folder, const std::vector<std::string>& roots) {
  struct ::stat seen {};
  // A ".git" that is a link could lead the reads anywhere.
  if (::lstat((folder + "/.git").c_str(), &seen) != 0 || S_ISLNK(seen.st_mode)) return std::nullopt;
  git::DotGitTarget target = git::gitDirAt(folder);
  if (!target.gitDir) return std::nullopt;
  std::optional<std::string> real = realPath(*target.gitDir);
  if (!real) return std::nullopt;
  bool allowed = false;
  for (const std::string& root : roots) {
    std::optional<std::string> realRoot = realPath(root);
    allowed = allowed || (realRoot && isInside(*real, *realRoot));
  }
  if (!allowed) return std::nullopt;
  // Opened by the resolved path that was checked, not the one ".git" gave.
  git::Git submodule(*real);
  return git::readHeadFile(submodule);
}

}  // namespace kelvora::query
