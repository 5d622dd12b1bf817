// Times the working-directory comparison (line diffs on, context 3) on a
// working copy, for comparison with `git status`, and lists its changes in
// git's own form to check them against git.
//
//   bench_worktree [--runs N] [--threads N] [--warm] REPO [REV]
//       one line: files N changes M best S median S; every run opens the
//       repository anew (nothing cached), unless --warm, which first runs
//       once untimed and then times runs on the same repository record;
//       --threads N: threads that compare files (default: the query's own choice)
//   bench_worktree --list REPO [REV]
//       one "XY path" record per change, NUL-terminated, as
//       `git status --porcelain=v1 -z` writes them (" M", " D", "??");
//       one look of a fresh process, as a server's first look after start-up
//
// REPO is the working copy; REV (default HEAD) what resolveRevision reads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "git/layout/discovery.h"
#include "git/repository/head.h"
#include "git/repository/read_object.h"
#include "git/repository/repository.h"
#include "git/object/tree_body.h"
#include "query/core/commit_queries.h"
#include "query/ignore/ignore_files.h"
#include "query/worktree/working_dir_diff.h"

namespace {

using namespace kelvora;
using query::CommitTreeDiff;
using Variant = CommitTreeDiff::Variant;

constexpr std::string_view kUsage = "usage: bench_worktree [--list] [--runs N] [--threads N] [--warm] REPO [REV]\n";

struct Options {
  bool list = false;
  bool warm = false;
  int runs = 5;
  unsigned threads = 0;
  std::string repo;
  std::string revision;
};

bool parse(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--warm") {
      options.warm = true;
    } else if (arg == "--threads" && i + 1 < argc) {
      options.threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--runs" && i + 1 < argc) {
      options.runs = std::max(1, std::atoi(argv[++i]));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return false;
  options.repo = positional[0];
  if (positional.size() == 2) options.revision = positional[1];
  return true;
}

git::Ref baseOf(git::Git& git, const std::string& revision) {
  if (revision.empty()) {
    std::optional<git::Ref> head = git::readHeadFile(git);
    if (!head) throw std::runtime_error("HEAD names no commit");
    return *head;
  }
  query::Result<git::Ref> ref = query::resolveRevision(git, revision);
  if (!ref) throw std::runtime_error(ref.error());
  return *ref;
}

// Files in the commit's tree, counted with an explicit stack.
size_t trackedFiles(git::Git& git, const git::Ref& commit) {
  std::optional<git::ReadCommit> read = git::readCommit(git, commit);
  if (!read) return 0;
  size_t files = 0;
  std::vector<git::Ref> pending{read->info.commitTree};
  while (!pending.empty()) {
    auto tree = git::readTree(git, pending.back());
    pending.pop_back();
    if (!tree) continue;
    for (const git::TreeEntry& entry : tree->entries) {
      if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
        pending.push_back(entry.ref);
      } else {
        ++files;
      }
    }
  }
  return files;
}

query::CommitDetail runOnce(git::Git& git, const git::RepositoryLocation& location, const query::IgnoreRules& rules,
                            const git::Ref& base, unsigned threads) {
  query::Result<query::CommitDetail> detail =
      query::workingDirDiff(git, location.workingCopy, rules, 3, base, query::WorkingDirOptions{threads});
  if (!detail) throw std::runtime_error(detail.error());
  return std::move(*detail);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  try {
    std::optional<git::RepositoryLocation> location =
        git::findRepository(std::filesystem::absolute(options.repo).lexically_normal().string());
    if (!location) throw std::runtime_error("no git repository at " + options.repo);
    query::IgnoreRules rules(location->workingCopy, location->gitDir, query::UserGitFiles::fromEnvironment());
    if (options.list) {
      git::Git git(location->gitDir);
      query::CommitDetail detail = runOnce(git, *location, rules, baseOf(git, options.revision), options.threads);
      std::string out;
      for (const CommitTreeDiff& change : detail.detailChanges) {
        out += change.variant == Variant::AddElement ? "??" : change.variant == Variant::DelElement ? " D" : " M";
        out += ' ';
        out += change.name.substr(1);
        out += '\0';
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      // The server never tears its repository record down after a look; the
      // process timed as a first look should not either.
      std::_Exit(0);
    }
    std::unique_ptr<git::Git> shared;
    if (options.warm) {
      shared = std::make_unique<git::Git>(location->gitDir);
      runOnce(*shared, *location, rules, baseOf(*shared, options.revision), options.threads);
    }
    std::vector<double> seconds;
    size_t files = 0, changes = 0;
    for (int run = 0; run < options.runs; ++run) {
      std::unique_ptr<git::Git> fresh = options.warm ? nullptr : std::make_unique<git::Git>(location->gitDir);
      git::Git& git = options.warm ? *shared : *fresh;
      auto start = std::chrono::steady_clock::now();
      query::CommitDetail detail = runOnce(git, *location, rules, baseOf(git, options.revision), options.threads);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      changes = detail.detailChanges.size();
      if (run == 0) files = trackedFiles(git, detail.detailParents.front().overviewRef);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("files %zu changes %zu best %.4f median %.4f\n", files, changes, seconds.front(),
                seconds[seconds.size() / 2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_worktree: %s\n", e.what());
    return 1;
  }
  return 0;
}
