// Files the reader may well find missing or odd, and the failures that are
// neither: a read error must fail the caller, not read as "no such file".
// /proc/self/mem stands in for a failing disk: it opens as a regular file
// and its first read fails with EIO.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>

#include "git/index/index_cache.h"
#include "git/io/file_system.h"
#include "git/layout/discovery.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::fatalMessage;
using kelvora::testing::TempDir;

constexpr const char* kFailingFile = "/proc/self/mem";

TEST(ReadFailures, TheExpectedOnesAreValuesAndTheRestThrow) {
  TempDir dir;
  const std::string folder = dir.path().string();
  fs::create_directory(dir.path() / "sub");
  EXPECT_EQ(std::get<Unread>(readFileOr(folder + "/absent")), Unread::Missing);
  EXPECT_EQ(std::get<Unread>(readFileOr(folder + "/absent/deeper")), Unread::Missing);
  EXPECT_EQ(std::get<Unread>(readFileOr(folder + "/sub")), Unread::NotRegular);
  EXPECT_EQ(std::get<Unread>(readFileOr("/dev/zero")), Unread::NotRegular);
  EXPECT_NE(fatalMessage([&] { readFileOr(kFailingFile); }).find(kFailingFile), std::string::npos);
  EXPECT_NE(fatalMessage([&] { readRegularFileOr(AT_FDCWD, kFailingFile, nullptr, kNoSizeCap); }),
            "<no fatal error>");
}

TEST(ReadFailures, AnIndexOrDotGitFileThatFailsToReadFailsTheCaller) {
  kelvora::testing::FixtureRepo repo;
  repo.write("a", "a\n");
  repo.commit("one");
  fs::remove(repo.gitDir() / "index");
  fs::create_symlink(kFailingFile, repo.gitDir() / "index");
  IndexCache cache;
  EXPECT_NE(fatalMessage([&] { cache.current(repo.gitDir().string()); }), "<no fatal error>");

  TempDir linked;
  fs::create_symlink(kFailingFile, linked.path() / ".git");
  EXPECT_NE(fatalMessage([&] { findRepository(linked.path().string()); }), "<no fatal error>");
}

}  // namespace
}  // namespace kelvora::git
