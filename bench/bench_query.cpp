// The queries as whole processes, to time them against the git commands
// that answer the same question (bench/run_query_bench).
//
//   bench_query diff REPO REV [OLD] [--numstat]
//   bench_query history REPO REV PATH
//   bench_query version REPO REV PATH
//   bench_query blame REPO REV PATH [--orig]
//
// diff: the tree diff of REV against OLD (default: REV's first parent, or no
// tree for a root) without line diffs, one line "<A|D|M>\t<path>" per changed
// file, as `git diff-tree -r --no-renames --name-status OLD REV` lists them.
// --numstat: with line diffs as the commit route makes them (context 3), one
// line "<added>\t<deleted>\t<path>" per modified file ("-\t-" when binary).
// history: the parent-file query from REV, then from the first parent of
// each reply's "key", until an error or no parent; each "key", newest first,
// as `git log --first-parent --no-renames --format=%H REV -- PATH` lists them
// down to the commit that added PATH.
// version: the parent-file query from REV once (the first view of a file),
// its "key", as `git log -1 --first-parent --format=%H REV -- PATH` gives it.
// blame: one line per line of the file, the 40 hex digits of its range's
// commit (--orig: and the 1-based line in that commit), as
// `git blame --first-parent --minimal --porcelain REV -- PATH` attributes them.
// REV and OLD are revision texts as the queries resolve them; paths carry no
// leading "/".
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/layout/discovery.h"
#include "git/repository/repository.h"
#include "query/history/blame_query.h"
#include "query/core/commit_queries.h"
#include "query/history/parent_file.h"
#include "query/trees/tree_diff.h"
#include "text/fatal_error.h"

namespace {

using namespace kelvora;
using Args = std::vector<std::string>;

[[noreturn]] void usage() {
  std::fputs(
      "usage: bench_query diff REPO REV [OLD] [--numstat] | history REPO REV PATH | version REPO REV PATH |\n"
      "       blame REPO REV PATH [--orig]\n",
      stderr);
  std::exit(2);
}

[[noreturn]] void failWith(const std::string& message) {
  std::fprintf(stderr, "bench_query: %s\n", message.c_str());
  std::exit(1);
}

git::RepositoryLocation locationOf(const std::string& repo) {
  std::optional<git::RepositoryLocation> location = git::findRepository(repo);
  if (!location) failWith("no repository at " + repo);
  return *location;
}

std::string gitDirOf(const std::string& repo) { return locationOf(repo).gitDir; }

git::Ref resolved(git::Git& git, const std::string& revision) {
  query::Result<git::Ref> ref = query::resolveRevision(git, revision);
  if (!ref) failWith(ref.error());
  return *ref;
}

// Options after the positional arguments are taken out; the rest stays in `args`.
bool takeFlag(Args& args, const std::string& flag) {
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (*it == flag) {
      args.erase(it);
      return true;
    }
  }
  return false;
}

// Writes a mode's answer and ends the process there: the repository, its
// caches and the answer's values would only be torn down, so they are left
// to the system, as a command-line git does.
[[noreturn]] void finish(const std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

int diffMode(Args args) {
  bool numstat = takeFlag(args, "--numstat");
  if (args.size() < 2 || args.size() > 3) usage();
  git::Git git(gitDirOf(args[0]));
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(resolved(git, args[1]));
  if (!commit) failWith(std::string(query::msgCantFileCommit));
  git::Ref old = args.size() == 3                          ? resolved(git, args[2])
                 : commit->info.commitParents.empty()      ? query::nullRef()
                                                           : commit->info.commitParents.front();
  query::TreeDiffOptions options{numstat ? 3 : 0, numstat};
  query::Result<std::vector<query::CommitTreeDiff>> changes = query::diffCommitChanges(reader, options, old, *commit);
  if (!changes) failWith(changes.error());
  std::string out;
  using Variant = query::CommitTreeDiff::Variant;
  for (const query::CommitTreeDiff& change : *changes) {
    std::string_view path = std::string_view(change.name).substr(1);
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
    out += path;
    out += '\n';
  }
  finish(out);
}

int historyMode(Args args) {
  if (args.size() != 3) usage();
  const git::RepositoryLocation location = locationOf(args[0]);
  git::Git git(location.gitDir);
  std::string at = git::refToHexString(resolved(git, args[1]));
  std::string out;
  for (;;) {
    query::Result<query::ParentFile> reply =
        query::findParentFile(git, location.workingCopy, query::RepoRef{at, args[2]});
    if (!reply) break;
    out += git::refToHexString(reply->parentFileCommit);
    out += '\n';
    if (reply->parentFileParents.empty()) break;
    at = git::refToHexString(reply->parentFileParents.front().overviewRef);
  }
  finish(out);
}

int versionMode(Args args) {
  if (args.size() != 3) usage();
  const git::RepositoryLocation location = locationOf(args[0]);
  git::Git git(location.gitDir);
  query::Result<query::ParentFile> reply =
      query::findParentFile(git, location.workingCopy, query::RepoRef{git::refToHexString(resolved(git, args[1])), args[2]});
  if (!reply) failWith(reply.error());
  finish(git::refToHexString(reply->parentFileCommit) + '\n');
}

int blameMode(Args args) {
  const bool orig = takeFlag(args, "--orig");
  if (args.size() != 3) usage();
  git::Git git(gitDirOf(args[0]));
  query::Result<query::FileBlame> blame = query::blameRanges(git, git::refToHexString(resolved(git, args[1])), args[2]);
  if (!blame) failWith(blame.error());
  // The walk's ranges as they come: each range's lines follow on in its own commit.
  std::vector<std::string> lines(blame->lines.size());
  for (const query::BlameRangeSource& range : blame->ranges) {
    const std::string hex = git::refToHexString(range.sourceTag.overviewRef);
    for (std::int32_t k = 0; k < range.sourceSize; ++k) {
      std::string& line = lines.at(static_cast<size_t>(range.sourceLineIndex + k));
      line = hex;
      if (orig) line += " " + std::to_string(range.sourceOriginalIndex + k + 1);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  finish(out);
}

// One entry per mode; a mode takes the arguments after its name.
const std::map<std::string, std::function<int(Args)>>& modes() {
  static const std::map<std::string, std::function<int(Args)>> table{
      {"diff", diffMode},
      {"history", historyMode},
      {"version", versionMode},
      {"blame", blameMode},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) usage();
  auto mode = modes().find(argv[1]);
  if (mode == modes().end()) usage();
  try {
    return mode->second(Args(argv + 2, argv + argc));
  } catch (const FatalError& error) {
    failWith(error.what());
  }
}
