// The queries as whole processes, for comparison with git doing the same
// work (bench/run_query_bench times them side by side).
//
//   bench_query history REPO REV PATH
//       the parent-file query from REV, then from the first parent of each
//       reply's "key", until an error or no parent; prints each "key", newest
//       first (compare: git log --first-parent --no-renames --format=%H REV -- PATH)
//   bench_query blame [--orig] REPO REV PATH
//       one line per line of the file: the 40 hex digits of its range's
//       commit, with --orig also the 1-based line in that commit
//       (compare: git blame --first-parent --minimal --porcelain REV -- PATH)
//
// REPO is a working copy or a git directory; REV is what revision
// resolution takes (for an annotated tag, pass its commit); PATH has no
// leading "/". Each mode is one function of the table in main.
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "git/discovery.h"
#include "git/git_dir_paths.h"
#include "git/repository.h"
#include "git/revision_lookup.h"
#include "query/blame_query.h"
#include "query/parent_file.h"

namespace {

using namespace kelvora;

struct Repo {
  std::string workingCopy;
  std::string gitDir;
};

Repo openRepo(const std::string& path) {
  if (git::isRepository(git::pathJoin(path, ".git"))) return {path, git::pathJoin(path, ".git")};
  if (git::isRepository(path)) return {git::parentFolder(path), path};
  if (auto found = git::findRepository(path)) return {found->workingCopy, found->gitDir};
  throw std::runtime_error("no git repository at " + path);
}

std::string resolvedHex(git::Git& git, const std::string& rev) {
  std::optional<git::Ref> ref = git::lookupRevision(git, git::revisionFromString(rev));
  if (!ref) throw std::runtime_error("cannot resolve " + rev);
  return git::refToHexString(*ref);
}

void printLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

int historyMode(const std::vector<std::string>& args) {
  if (args.size() != 3) throw std::invalid_argument("history REPO REV PATH");
  const Repo repo = openRepo(args[0]);
  git::Git git(repo.gitDir);
  std::string at = resolvedHex(git, args[1]);
  for (;;) {
    query::Result<query::ParentFile> reply = query::findParentFile(git, repo.workingCopy, query::RepoRef{at, args[2]});
    if (reply.isError()) return 0;
    printLine(git::refToHexString(reply->parentFileCommit));
    if (reply->parentFileParents.empty()) return 0;
    at = git::refToHexString(reply->parentFileParents.front().overviewRef);
  }
}

int blameMode(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  const bool orig = !args.empty() && args[0] == "--orig";
  if (orig) args.erase(args.begin());
  if (args.size() != 3) throw std::invalid_argument("blame [--orig] REPO REV PATH");
  const Repo repo = openRepo(args[0]);
  git::Git git(repo.gitDir);
  query::Result<query::FileBlame> result = query::blameRanges(git, resolvedHex(git, args[1]), args[2]);
  if (result.isError()) {
    std::fprintf(stderr, "bench_query: %s\n", result.error().c_str());
    return 1;
  }
  std::vector<std::string> lines(result->lines.size());
  for (const query::BlameRangeSource& range : result->ranges) {
    const std::string hex = git::refToHexString(range.sourceTag.overviewRef);
    for (std::int32_t k = 0; k < range.sourceSize; ++k) {
      std::string& line = lines.at(static_cast<size_t>(range.sourceLineIndex + k));
      line = hex;
      if (orig) line += " " + std::to_string(range.sourceOriginalIndex + k + 1);
    }
  }
  for (const std::string& line : lines) printLine(line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<int(const std::vector<std::string>&)>> modes = {
      {"history", historyMode},
      {"blame", blameMode},
  };
  if (argc < 2 || !modes.contains(argv[1])) {
    std::fprintf(stderr, "usage: bench_query history REPO REV PATH | blame [--orig] REPO REV PATH\n");
    return 2;
  }
  try {
    return modes.at(argv[1])(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_query: %s\n", error.what());
    return 1;
  }
}
