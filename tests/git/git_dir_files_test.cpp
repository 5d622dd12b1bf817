// Files of the git directory that are not what they should be: a FIFO, a
// device behind a symlink, or a file far larger than such a file can be.
// Each read must end at once with its error (or pass the file over where
// the reader does without it), never wait for a writer or read for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "git/layout/discovery.h"
#include "git/repository/head.h"
#include "git/repository/object_store.h"
#include "git/pack_test_helpers.h"
#include "git/repository/repository.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::trimmed;
using packtest::writeFile;

// Opening a FIFO to read normally waits for a writer, and /dev/zero never reaches an end, so each
// would hang a careless reader in its own way.
enum class Stand { Fifo, DevZero };

// The old entry goes first because mkfifo and create_symlink both fail on a path that exists.
// Removing a symlink leaves its target alone, so a path can be replaced again. A failed ASSERT
// here leaves only this function, not the test that called it.
void replaceWith(const fs::path& path, Stand stand) {
  fs::remove(path);
  fs::create_directories(path.parent_path());
  if (stand == Stand::Fifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
  } else {
    fs::create_symlink("/dev/zero", path);
  }
}

class GitDirFiles : public ::testing::Test {
 protected:
  // The first commit ends up in packed-refs and the commit-graph. The second comes after both, so
  // master has a loose ref file again and loose_ names an object that is still a loose file.
  void SetUp() override {
    repo_.write("f.txt", "one\n");
    head_ = repo_.commit("one");
    repo_.git("tag v1");
    repo_.git("pack-refs --all");
    repo_.git("commit-graph write --reachable");
    repo_.write("f.txt", "two\n");
    loose_ = repo_.commit("two");
  }
  fs::path gitDir() const { return repo_.gitDir(); }
  // Git keeps a loose object in a folder named by the first two hex digits, in a file named by the
  // other 38.
  std::string looseFile() const { return (gitDir() / "objects" / loose_.substr(0, 2) / loose_.substr(2)).string(); }

  FixtureRepo repo_;
  std::string head_, loose_;
};

TEST_F(GitDirFiles, AFifoOrADeviceFailsTheReadThatMeetsIt) {
  // "file" is a path inside the git directory, except "loose", which stands for looseFile()
  // because that name is known only once the commit is made.
  struct Case {
    std::string file;
    std::function<void(Git&)> read;
  };
  const Case cases[] = {
      {"HEAD", [](Git& git) { readHeadFile(git); }},
      {"packed-refs", [](Git& git) { getPackedRefs(git); }},
      {"refs/heads/master", [](Git& git) { lookupFullRefName(git, "refs/heads/master"); }},
      {"shallow", [](Git& git) { git.shallowCache().get(git.repositoryPath()); }},
      {"objects/info/commit-graph", [](Git& git) { git.commitGraphCache().get(git.repositoryPath()); }},
      {"loose", [this](Git& git) { getObjectRaw(git, refFromHexString(loose_)); }},
  };
  for (Stand stand : {Stand::Fifo, Stand::DevZero}) {
    for (const Case& c : cases) {
      // Each case gets its own copy, so a file replaced for one read cannot stop another. The
      // copy's own git directory is removed first, as fs::copy fails on files that already exist.
      FixtureRepo copy;
      fs::remove_all(copy.gitDir());
      fs::copy(gitDir(), copy.gitDir(), fs::copy_options::recursive);
      fs::path path = c.file == "loose" ? fs::path(looseFile()) : gitDir() / c.file;
      // Carries the path over from the fixture's git directory to the same place in the copy.
      path = copy.gitDir() / fs::relative(path, gitDir());
      replaceWith(path, stand);
      Git git(copy.gitDir().string());
      EXPECT_EQ(fatalMessage([&] { c.read(git); }), "can't read file " + path.string() + ": not a regular file")
          << c.file;
    }
  }
}

TEST_F(GitDirFiles, APackIndexThatIsNoFileIsPassedOverLikeAnyUnusableIndex) {
  // Packs both commits and drops their loose files, so head_ can be found only through the pack
  // index.
  repo_.git("gc -q");
  for (Stand stand : {Stand::Fifo, Stand::DevZero}) {
    for (const auto& entry : fs::directory_iterator(gitDir() / "objects" / "pack")) {
      if (entry.path().extension() == ".idx") replaceWith(entry.path(), stand);
    }
    // A new Git for each round, so nothing cached with the FIFO in place answers for the device.
    Git git(gitDir().string());
    // The object is reported absent, with no fatal error, unlike the reads in the test above.
    EXPECT_EQ(getObjectRaw(git, refFromHexString(head_)), std::nullopt);
    EXPECT_TRUE(git.packSet().current(git.repositoryPath())->empty());
  }
}

TEST_F(GitDirFiles, FilesSmallByNatureAreNotReadPastTheirCap) {
  struct Case {
    std::string file;
    uint64_t size;
    std::string cap;
    std::function<void(Git&)> read;
  };
  // Each size is one byte over its cap: 4096 + 1, and 64 << 20 = 67108864 plus 1.
  const Case cases[] = {
      {"HEAD", 4097, "4096", [](Git& git) { readHeadFile(git); }},
      {"refs/heads/master", 4097, "4096", [](Git& git) { lookupFullRefName(git, "refs/heads/master"); }},
      {"packed-refs", (uint64_t{64} << 20) + 1, "67108864", [](Git& git) { getPackedRefs(git); }},
      {"shallow", (uint64_t{64} << 20) + 1, "67108864", [](Git& git) { git.shallowCache().get(git.repositoryPath()); }},
  };
  // The cases share one repository and nothing is restored: HEAD is still too large when
  // packed-refs is read, so each read must reach its own file without failing on an earlier one.
  for (const Case& c : cases) {
    fs::path path = gitDir() / c.file;
    // The fixture makes no shallow file, and resize_file needs one to exist.
    if (!fs::exists(path)) writeFile(path, "");
    fs::resize_file(path, c.size);  // sparse: nothing is written, and nothing may be read
    Git git(gitDir().string());
    EXPECT_EQ(fatalMessage([&] { c.read(git); }),
              "can't read file " + path.string() + ": larger than " + c.cap + " bytes")
        << c.file;
  }
}

TEST_F(GitDirFiles, AFifoAsDotGitIsNoRepository) {
  FixtureRepo other;
  // The whole folder has to go here, because the fs::remove in replaceWith fails on a directory
  // that is not empty.
  fs::remove_all(other.gitDir());
  replaceWith(other.gitDir(), Stand::Fifo);
  EXPECT_EQ(findRepository(other.dir().string()), std::nullopt);
}

}  // namespace
}  // namespace kelvora::git
