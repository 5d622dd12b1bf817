#include "git/layout/discovery.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kDotGit = ".git";
constexpr std::string_view kGitDirLine = "gitdir: ";
// What git itself needs of a git directory: tools that drop empty folders
// leave refs/ without heads/ or tags/, and git reads such a repository.
constexpr std::string_view kRepositoryFolders[] = {"objects", "refs"};
constexpr std::string_view kHeadFile = "HEAD";

// The git directory a ".git" file points to, if it names a repository.
std::optional<std::string> gitDirFromFile(const std::string& folder, const std::string& dotGitFile) {
  // A ".git" that is no small regular file names no repository; a failure
  // to read one that is propagates.
  std::variant<std::string, Unread> read = readFileOr(dotGitFile, kRefFileCap);
  const std::string* content = std::get_if<std::string>(&read);
  if (!content || !content->starts_with(kGitDirLine)) return std::nullopt;
  std::string target = content->substr(kGitDirLine.size());
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r')) target.pop_back();
  if (target.empty()) return std::nullopt;
  std::string gitDir = pathJoin(folder, target);
  if (!isRepository(gitDir)) return std::nullopt;
  return gitDir;
}

}  // namespace

bool isRepository(const std::string& folder) {
  bool all = folderExists(folder);
  for (std::string_view piece : kRepositoryFolders) all = folderExists(pathJoin(folder, piece)) && all;
  return fileExists(pathJoin(folder, kHeadFile)) && all;
}

std::string parentFolder(const std::string& path) {
  size_t last = path.find_last_of('/');
  if (last == std::string::npos) return ".";
  std::string head = path.substr(0, last + 1);
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  return head;
}

DotGitTarget gitDirAt(const std::string& folder) {
  std::string dotGit = pathJoin(folder, kDotGit);
  if (fileExists(dotGit)) return DotGitTarget{true, gitDirFromFile(folder, dotGit)};
  if (isRepository(dotGit)) return DotGitTarget{true, dotGit};
  return DotGitTarget{};
}

std::optional<RepositoryLocation> findRepository(const std::string& start) {
  std::string previous;
  std::string current = start;
  while (current != previous && current != ".") {
    DotGitTarget here = gitDirAt(current);
    if (here.present) {
      if (!here.gitDir) return std::nullopt;
      return RepositoryLocation{current, *here.gitDir};
    }
    previous = current;
    current = parentFolder(current);
  }
  return std::nullopt;
}

}  // namespace kelvora::git
