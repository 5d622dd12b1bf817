/*
 * Checks how a start folder and a requested mode are settled into a working copy and a mode whose
 * paths are relative to its root. Each case calls `findStartPlace` on real folders and compares
 * both halves of the answer. A file's own path can choose the repository, ahead of the folder the
 * program was started in. With no repository above the start there is no answer.
 */
#include "web/start_place.h"

#include <gtest/gtest.h>

#include "support/fixture_repo.h"

namespace kelvora::web {
namespace {

using testing::FixtureRepo;

TEST(StartPlace, SettlesTheModeRelativeToTheWorkingCopy) {
  FixtureRepo repo;
  repo.write("src/main.c", "int main;\n");
  repo.write("lib/a.c", "a\n");
  repo.commit("first");
  const std::string root = repo.dir().string();
  const std::string src = root + "/src";
  struct Case {
    std::string cwd;
    StartPageMode mode;
    StartPageMode settled;
  };
  // A path is joined to the start folder and then tidied: "../lib/./a.c" from src becomes lib/a.c.
  // "src/x" and "a/b" do not exist, so ".." has to be resolved in the text and not on disk. A
  // folder turns into the working-copy view, while a missing file keeps its mode and is left for
  // later to report.
  const Case cases[] = {
      {src, DiffWorking{}, DiffWorking{}},
      {src, DiffCompare{"a", "b"}, DiffCompare{"a", "b"}},
      {root, DiffFile{"src/main.c"}, DiffFile{"src/main.c"}},
      {src, DiffFile{"main.c"}, DiffFile{"src/main.c"}},
      {root, DiffFile{"./src/./main.c"}, DiffFile{"src/main.c"}},
      {src, DiffFile{"../lib/./a.c"}, DiffFile{"lib/a.c"}},
      {root, DiffFile{"src/x/../../lib/a.c"}, DiffFile{"lib/a.c"}},
      {root, DiffFile{"a/b/../../x"}, DiffFile{"x"}},
      {root, DiffBlame{"src//main.c"}, DiffBlame{"src/main.c"}},
      {root, DiffFile{"src"}, DiffWorking{}},
      {root, DiffBlame{"src/"}, DiffWorking{}},
      {src, DiffFile{"missing.c"}, DiffFile{"src/missing.c"}},
      {"/", DiffFile{src + "/main.c"}, DiffFile{"src/main.c"}},
  };
  for (const Case& c : cases) {
    std::optional<StartPlace> place = findStartPlace(c.cwd, c.mode);
    // Fatal, because the next lines read through the optional.
    ASSERT_TRUE(place) << c.cwd;
    EXPECT_EQ(place->location.workingCopy, root);
    EXPECT_EQ(place->mode, c.settled) << c.cwd << " " << c.mode.index();
  }
}

TEST(StartPlace, FileInAnotherWorkingCopyOpensThatOne) {
  FixtureRepo here, other;
  other.write("f.txt", "x\n");
  other.commit("one");
  // The start folder lies in a valid repository as well, so the answer shows which of the two
  // wins.
  std::optional<StartPlace> place = findStartPlace(here.dir().string(), DiffFile{other.dir().string() + "/f.txt"});
  ASSERT_TRUE(place);
  EXPECT_EQ(place->location.workingCopy, other.dir().string());
  // Wrapped so that both sides are the same variant type; the comparison then covers the kind of
  // mode as well as its path.
  EXPECT_EQ(place->mode, StartPageMode(DiffFile{"f.txt"}));
}

TEST(StartPlace, NoRepositoryAboveTheStart) {
  testing::TempDir outside;
  EXPECT_FALSE(findStartPlace(outside.path().string(), DiffWorking{}));
  // The file named does not exist either, and that must not be mistaken for a place to start.
  EXPECT_FALSE(findStartPlace(outside.path().string(), DiffFile{"a.c"}));
}

}  // namespace
}  // namespace kelvora::web
