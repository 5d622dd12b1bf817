// The queries as whole processes, for comparison with git doing the same
// work (bench/run_query_bench times them side by side).
//
//   bench_query diff REPO REV [OLD] [--numstat]
//       the tree diff of REV against OLD (default: REV's first parent, or no
//       tree for a root) without line diffs, one line "<A|D|M>\t<path>" per
//       changed file (compare: git diff-tree -r --no-renames --name-status
//       OLD REV); with --numstat line diffs as the commit route makes them
//       (context 3), one line "<added>\t<deleted>\t<path>" per modified file,
//       "-\t-" when binary (compare: git diff-tree -r --numstat)
//   bench_query history REPO REV PATH
//       the parent-file query from REV, then from the first parent of each
//       reply's "key", until an error or no parent; prints each "key", newest
//       first (compare: git log --first-parent --no-renames --format=%H REV -- PATH)
//   bench_query blame [--orig] REPO REV PATH
//       one line per line of the file: the 40 hex digits of its range's
//       commit, with --orig also the 1-based line in that commit
//       (compare: git blame --first-parent --minimal --porcelain REV -- PATH)
//
// REPO is a working copy or a git directory; REV and OLD are what revision
// resolution takes (for an annotated tag, pass its commit); paths have no
// leading "/". Each mode is one function of the table in main.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "git/commit_reader.h"
#include "git/discovery.h"
#include "git/git_dir_paths.h"
#include "git/repository.h"
#include "git/revision_lookup.h"
#include "query/blame_query.h"
#include "query/commit_queries.h"
#include "query/parent_file.h"
#include "query/tree_diff.h"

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


// Options are taken out wherever they stand; the rest stays in `args`.
bool takeFlag(std::vector<std::string>& args, const std::string& flag) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == flag) {
      args.erase(it);
      return true;
    }
  }
  return false;
}

git::Ref resolvedRef(git::Git& git, const std::string& rev) { return git::refFromHex(resolvedHex(git, rev)); }

int diffMode(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  const bool numstat = takeFlag(args, "--numstat");
  if (args.size() < 2 || args.size() > 3) throw std::invalid_argument("diff REPO REV [OLD] [--numstat]");
  git::Git git(openRepo(args[0]).gitDir);
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(resolvedRef(git, args[1]));
  if (!commit) throw std::runtime_error(std::string(query::msgCantFileCommit));
  const git::Ref old = args.size() == 3                     ? resolvedRef(git, args[2])
                       : commit->info.commitParents.empty() ? query::nullRef()
                                                            : commit->info.commitParents.front();
  query::Result<std::vector<query::CommitTreeDiff>> changes =
      query::diffCommitChanges(reader, query::TreeDiffOptions{numstat ? 3 : 0, numstat}, old, *commit);
  if (!changes) throw std::runtime_error(changes.error());
  using Variant = query::CommitTreeDiff::Variant;
  std::string out;
  for (const query::CommitTreeDiff& change : *changes) {
    if (!numstat) {
      out += change.variant == Variant::AddElement ? 'A' : change.variant == Variant::DelElement ? 'D' : 'M';
    } else if (change.variant == Variant::ModifyBinaryElement) {
      out += "-\t-";
    } else if (change.variant == Variant::ModifyElement) {
      long added = 0, deleted = 0;
      for (const diff::DiffWithContext& step : change.diff) {
        if (step.command.action == diff::DiffAction::DiffAddition) added += step.command.size;
        if (step.command.action == diff::DiffAction::DiffDeletion) deleted += step.command.size;
      }
      out += std::to_string(added) + "\t" + std::to_string(deleted);
    } else {
      continue;
    }
    out += '\t';
    out += std::string_view(change.name).substr(1);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // The repository's caches would only be torn down; the process ends here,
  // as a command-line git does, without freeing them.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::map<std::string, std::function<int(const std::vector<std::string>&)>> modes = {
      {"diff", diffMode},
      {"history", historyMode},
      {"blame", blameMode},
  };
  if (argc < 2 || !modes.contains(argv[1])) {
    std::fprintf(stderr, "usage: bench_query diff REPO REV [OLD] [--numstat] | history REPO REV PATH | blame [--orig] REPO REV PATH\n");
    return 2;
  }
  try {
    return modes.at(argv[1])(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_query: %s\n", error.what());
    return 1;
  }
}
