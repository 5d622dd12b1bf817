// The threads beside the working-directory walk: every queued file gets its
// answer whichever thread takes it, and a file that fails on any thread
// fails the whole look instead of leaving a change list without it.
#include "query/worktree/working_dir_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/fixture_repo.h"
#include "text/fatal_error.h"

namespace kelvora::query::working_dir {
namespace {

using kelvora::testing::FixtureRepo;

constexpr size_t kFiles = 2000;

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// kFiles tracked entries, all naming the working copy's file "f" with the
// blob `was` (so each is a change), and, when `failAt` is below kFiles, one
// entry there whose name no file system takes.
TreePtr entries(const git::Ref& was, size_t failAt) {
  std::vector<git::TreeEntry> stored;
  for (size_t k = 0; k < kFiles; ++k) {
    stored.push_back(git::TreeEntry{0100644, k == failAt ? std::string(300, 'x') : "f", was});
  }
  return std::make_shared<const git::ParsedTree>(std::move(stored));
}

struct Look {
  size_t changes = 0;
  bool failed = false;
};

Look compareAll(FixtureRepo& repo, unsigned threads, size_t failAt) {
  git::Git git(repo.gitDir().string());
  const git::Ref was = git::refFromHexString(kelvora::testing::trimmed(repo.git("rev-parse HEAD:f")));
  std::atomic<int> open{0};
  auto folder = std::make_shared<OpenFolder>(openRoot(repo.dir().string()), entries(was, failAt), repo.dir().string(), "",
                                             "", nullptr, nullptr, open);
  std::deque<FileJob> jobs;
  Look look;
  {
    FileWorkers workers(git, 3, nowNanos(), threads);
    try {
      // Without threads a file is compared as it is queued, and fails there.
      for (const git::TreeEntry& entry : folder->tree->entries) {
        workers.push(&jobs.emplace_back(FileJob{.folder = folder, .entry = &entry}));
      }
      workers.finish();
    } catch (const FatalError& error) {
      EXPECT_NE(std::string(error.what()).find("can't read file"), std::string::npos) << error.what();
      look.failed = true;
    }
  }
  for (const FileJob& job : jobs) {
    if (job.element.variant == CommitTreeDiff::Variant::ModifyElement && job.element.name == "/f") ++look.changes;
  }
  return look;
}

TEST(FileWorkers, EveryFileIsAnsweredAndAFailureOnAnyThreadFailsTheLook) {
  FixtureRepo repo;
  repo.write("f", "committed\n");
  repo.commit("base");
  repo.write("f", "changed\n");
  for (unsigned threads : {0u, 1u, 3u}) {
    Look all = compareAll(repo, threads, kFiles);
    EXPECT_FALSE(all.failed) << threads << " threads";
    EXPECT_EQ(all.changes, kFiles) << threads << " threads";
    for (size_t failAt : {size_t{0}, kFiles / 2, kFiles - 1}) {
      EXPECT_TRUE(compareAll(repo, threads, failAt).failed) << threads << " threads, failing file " << failAt;
    }
  }
}

}  // namespace
}  // namespace kelvora::query::working_dir
