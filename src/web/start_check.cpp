/*
 * Resolves what the start mode names and describes a failure as text. `startModeProblem` wraps
 * `modeError`, which first tests for a HEAD without commits, except when comparing, and then
 * resolves the two revisions or finds the file in HEAD's commit. A FatalError raised on the way
 * becomes the message too, while other exceptions pass through. `repositoryRefusal` stands apart
 * and asks only about the format.
 */
#include "web/start_check.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/repository_format.h"
#include "git/repository/head.h"
#include "query/core/commit_queries.h"
#include "query/paths/file_content.h"
#include "query/paths/path_lookup.h"
#include "query/paths/request_path.h"
#include "text/fatal_error.h"
#include "web/command_line.h"

namespace kelvora::web {
namespace {

constexpr std::string_view kSymbolicPrefix = "ref: ";
constexpr std::string_view kBranchesPrefix = "refs/heads/";
constexpr std::string_view kCommandWords[] = {"compare", "blame"};

// The branch a symbolic HEAD names when it names no commit; absent for any
// other HEAD (one naming a missing tag, say, is no branch to be born).
std::optional<std::string> unbornBranch(git::Git& git) {
  if (git::readHeadFile(git)) return std::nullopt;
  std::optional<std::string> head = git::readFileIfExists(git::headFilePath(git.repositoryPath()), git::kRefFileCap);
  if (!head || !head->starts_with(kSymbolicPrefix)) return std::nullopt;
  // "ref: refs/heads/main\n" loses "ref: ", then the line end, then "refs/heads/", which leaves
  // "main"; a name such as "topic/a" keeps its slash.
  std::string target = head->substr(kSymbolicPrefix.size());
  while (!target.empty() && (target.back() == '\n' || target.back() == '\r' || target.back() == ' ')) target.pop_back();
  if (!target.starts_with(kBranchesPrefix)) return std::nullopt;
  return target.substr(kBranchesPrefix.size());
}

// The last piece of a path relative to the working copy.
std::string_view lastPiece(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> fileProblem(git::Git& git, const std::string& path) {
  std::optional<git::Ref> head = git::readHeadFile(git);
  // `modeError` has already reported a branch without commits, so this is left for other HEADs
  // that give no commit, such as one naming a missing tag.
  if (!head) return std::string(query::msgCantReadHead);
  auto found = query::findFileInCommit(git, *head, query::requestPath(path));
  if (!found) return found.error();
  return std::nullopt;
}

std::optional<std::string> modeError(git::Git& git, const StartPageMode& mode) {
  // A comparison names both of its revisions, so it can work while the current branch is still
  // without commits.
  if (!std::holds_alternative<DiffCompare>(mode)) {
    if (std::optional<std::string> none = noCommitsYet(git)) return none;
  }
  if (const auto* compare = std::get_if<DiffCompare>(&mode)) {
    // The first revision that fails decides the message; the second is then not looked at.
    for (const std::string& revision : {compare->firstRevision, compare->secondRevision}) {
      auto resolved = query::resolveRevision(git, revision);
      if (!resolved) return resolved.error();
    }
    return std::nullopt;
  }
  if (const auto* file = std::get_if<DiffFile>(&mode)) return fileProblem(git, file->path);
  if (const auto* blame = std::get_if<DiffBlame>(&mode)) return fileProblem(git, blame->path);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> repositoryRefusal(git::Git& git) { return git::unreadableFormat(git.repositoryPath()); }

std::optional<std::string> noCommitsYet(git::Git& git) {
  std::optional<std::string> branch = unbornBranch(git);
  if (!branch) return std::nullopt;
  return "The repository has no commits yet (HEAD names the branch \"" + *branch + "\", which has none)";
}

std::optional<StartModeProblem> startModeProblem(git::Git& git, const StartPageMode& mode) {
  StartModeProblem problem;
  try {
    std::optional<std::string> error = modeError(git, mode);
    if (!error) return std::nullopt;
    problem.error = std::move(*error);
  } catch (const FatalError& failure) {
    problem.error = failure.what();
  }
  if (const auto* file = std::get_if<DiffFile>(&mode)) {
    for (std::string_view word : kCommandWords) {
      // The path may have gained folders when it was made relative to the working copy: "blame"
      // typed in "src" arrives as "src/blame", so only the last piece is compared.
      if (lastPiece(file->path) == word) problem.usageLine = usageLineOf(word);
    }
  }
  return problem;
}

}  // namespace kelvora::web
