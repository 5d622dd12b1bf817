// The size an object declares before it is read, against git cat-file, in
// every storage shape: loose, whole in a pack, and deltas (offset and
// reference) of every depth.
#include "git/repository/object_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/fixture_repo.h"
#include "support/git_objects.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::gitAllObjects;

void expectSizesOfGit(FixtureRepo& repo) {
  Git git(repo.gitDir().string());
  auto objects = gitAllObjects(repo.gitDir());
  ASSERT_FALSE(objects.empty());
  for (const auto& [hex, object] : objects)
    EXPECT_EQ(declaredObjectSize(git, refFromHexString(hex)), object.size) << hex;
  EXPECT_EQ(declaredObjectSize(git, refFromHexString(std::string(40, 'e'))), std::nullopt);
}

TEST(DeclaredObjectSize, IsTheSizeGitReportsInEveryStorageShape) {
  FixtureRepo repo;
  std::string text;
  for (int line = 0; line < 300; ++line) text += "line " + std::to_string(line) + " of a file that grows\n";
  for (int i = 0; i < 12; ++i) {
    text.insert(text.size() / 3 + (i * 53) % (text.size() / 2), std::string(200 + i * 40, 'a' + i) + "\n");
    repo.write("f.txt", text);
    repo.write("empty", "");
    repo.commit("edit " + std::to_string(i));
  }
  expectSizesOfGit(repo);  // loose
  repo.git("gc -q --aggressive");
  expectSizesOfGit(repo);  // offset deltas
  repo.git("-c repack.useDeltaBaseOffset=false repack -a -d -f -q");
  expectSizesOfGit(repo);  // reference deltas
}

// A damaged loose file fails as reading it would; a FIFO in its place fails
// at once instead of holding the request.
TEST(DeclaredObjectSize, DamagedAndOddLooseFilesFail) {
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.commit("one");
  Git git(repo.gitDir().string());
  auto loosePath = [&](const std::string& file) {
    std::string hex = kelvora::testing::trimmed(repo.git("rev-parse HEAD:" + file));
    return std::pair{hex, repo.gitDir() / "objects" / hex.substr(0, 2) / hex.substr(2)};
  };
  auto [damaged, damagedPath] = loosePath("a.txt");
  std::filesystem::permissions(damagedPath, std::filesystem::perms::owner_all);
  std::ofstream(damagedPath, std::ios::binary) << "not zlib at all";
  EXPECT_THROW(declaredObjectSize(git, refFromHexString(damaged)), FatalError);
  auto [fifo, fifoPath] = loosePath("b.txt");
  std::filesystem::remove(fifoPath);
  ASSERT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
  EXPECT_THROW(declaredObjectSize(git, refFromHexString(fifo)), FatalError);
}

}  // namespace
}  // namespace kelvora::git
