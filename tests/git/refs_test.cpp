// Loose reference files, packed-refs and HEAD against what git wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "git/repository/head.h"
#include "git/refs/ref_files.h"
#include "git/repository/repository.h"
#include "support/fatal_message.h"
#include "git/pack_test_helpers.h"
#include "support/fixture_repo.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using packtest::writeFile;
using kelvora::testing::FixtureRepo;
using kelvora::testing::fatalMessage;
using kelvora::testing::trimmed;

// Forty hex digits, the length of a full SHA-1. The letters among them give it a distinct
// upper-case form, which the HEAD cases use.
const std::string kHex = "0123456789abcdef0123456789abcdef01234567";

TEST(RefFiles, ReadTheFirstFortyBytesOnly) {
  FixtureRepo repo;
  std::string git = repo.gitDir().string();
  fs::path heads = repo.gitDir() / "refs" / "heads";
  writeFile(heads / "lf", kHex + "\n");
  writeFile(heads / "crlf", kHex + "\r\n");
  // The 39 digits and the line end add up to 40 bytes, so the length is right and the error is
  // about the line end not being a hex digit.
  writeFile(heads / "short", kHex.substr(0, 39) + "\n");
  writeFile(heads / "empty", "");
  // Longer than 40 bytes, so this too fails on a character and not on its length. A loose branch
  // file is not followed to another reference.
  writeFile(heads / "symbolic", "ref: refs/heads/a/rather/long/branch/name\n");
  writeFile(heads / "feature" / "x", kHex + "\n");
  EXPECT_EQ(refToHexString(readHead(git, "lf")), kHex);
  EXPECT_EQ(refToHexString(readHead(git, "crlf")), kHex);
  EXPECT_EQ(refToHexString(readHead(git, "feature/x")), kHex);
  EXPECT_EQ(fatalMessage([&] { readHead(git, "short"); }), "error fromHex: not a valid hex character");
  // With nothing to read, the message differs from the one for a bad digit and quotes the empty
  // content.
  EXPECT_EQ(fatalMessage([&] { readHead(git, "empty"); }), "not a valid hex ref: \"\"");
  EXPECT_EQ(fatalMessage([&] { readHead(git, "symbolic"); }), "error fromHex: not a valid hex character");
  EXPECT_THROW(readHead(git, "feature"), FatalError) << "a folder is no reference file";
  // From the tags folder this name leads to the lf file written above. The refusal of the name,
  // not a lack of content, has to cause the error.
  EXPECT_THROW(readTag(git, "../heads/lf"), FatalError) << "refused names read as missing files";
  EXPECT_TRUE(headFileExists(git, "feature/x"));
  // Only a file counts as existing; the feature folder is there, but it is no branch.
  EXPECT_FALSE(headFileExists(git, "feature"));
  EXPECT_FALSE(tagFileExists(git, "../heads/lf"));
  EXPECT_FALSE(remoteBranchFileExists(git, "..", "heads/lf"));
}

// Two commits with references to both, all created loose so that each test decides when to pack
// them. Six lie under heads, tags and remotes: master, feature/x, v1, light and two branches of
// origin. The notes reference is a seventh that the results must leave out. HEAD stays on master,
// at the second commit.
struct PackedFixture {
  FixtureRepo repo;
  std::string first, second;
  PackedFixture() {
    repo.write("a", "1");
    first = repo.commit("one");
    repo.write("a", "2");
    second = repo.commit("two");
    repo.git("branch feature/x " + first);
    repo.git("tag -a -m annotated v1 " + first);
    repo.git("tag light");
    repo.git("update-ref refs/remotes/origin/master " + first);
    repo.git("update-ref refs/remotes/origin/dependabot/npm/x " + second);
    repo.git("update-ref refs/notes/commits " + first);
  }
};

TEST(PackedRefs, AfterPackRefsEveryHeadTagAndRemoteMatchesForEachRef) {
  PackedFixture f;
  f.repo.git("pack-refs --all");
  // Packing removed the loose file, so the names found below cannot come from the refs folders.
  ASSERT_FALSE(fs::exists(f.repo.gitDir() / "refs" / "heads" / "master"));
  Git git(f.repo.gitDir().string());
  std::vector<std::string> ours;
  for (auto& [ref, name] : packedRefNames(getPackedRefs(git))) ours.push_back(refToHexString(ref) + " " + name);
  std::sort(ours.begin(), ours.end());
  std::string expected;
  // The lines are joined with a line end after each, the form in which the sorted git output
  // arrives.
  for (auto& line : ours) expected += line + "\n";
  EXPECT_EQ(expected, f.repo.git("for-each-ref --sort=objectname --format='%(objectname) %(refname)' "
                                 "refs/heads refs/tags refs/remotes | sort"));
  // Guards against a match between two empty lists, and confirms that the notes reference is not
  // counted.
  EXPECT_EQ(ours.size(), 6u);
}

TEST(PackedRefs, MissingFileMeansNoneAndChangesAreSeen) {
  PackedFixture f;
  // One Git object serves the whole test, so each later read has to notice that the file has
  // changed since the one before.
  Git git(f.repo.gitDir().string());
  EXPECT_TRUE(getPackedRefs(git).empty());
  f.repo.git("pack-refs --all");
  EXPECT_EQ(packedRefNames(getPackedRefs(git)).size(), 6u);
  f.repo.git("branch later");
  f.repo.git("pack-refs --all");
  auto names = packedRefNames(getPackedRefs(git));
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](auto& p) { return p.second == "refs/heads/later"; }));
  // A rewrite in place (same inode, same size, new time) is noticed too.
  writeFile(f.repo.gitDir() / "packed-refs", "# pack-refs with: peeled\n" + kHex + " refs/heads/only\n");
  names = packedRefNames(getPackedRefs(git));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].second, "refs/heads/only");
  fs::remove(f.repo.gitDir() / "packed-refs");
  // Once the file is gone, the result is empty again and does not repeat what was last read.
  EXPECT_TRUE(getPackedRefs(git).empty());
}

TEST(Head, SymbolicLooseAndPackedBranchesAndDetached) {
  PackedFixture f;
  Git git(f.repo.gitDir().string());
  EXPECT_EQ(refToHexString(*readHeadFile(git)), f.second);
  f.repo.git("pack-refs --all");
  // The loose branch file is gone by now, so following HEAD has to end in packed-refs.
  EXPECT_EQ(refToHexString(*readHeadFile(git)), f.second) << "HEAD on a packed branch";
  // HEAD now holds a hash itself instead of naming a branch.
  f.repo.git("checkout -q --detach " + f.first);
  EXPECT_EQ(refToHexString(*readHeadFile(git)), trimmed(f.repo.git("rev-parse HEAD")));
  // This branch was packed above, so HEAD is symbolic again and names a nested branch that is
  // found in packed-refs.
  f.repo.git("checkout -q feature/x");
  EXPECT_EQ(refToHexString(*readHeadFile(git)), trimmed(f.repo.git("rev-parse HEAD")));
}

// In a new repository HEAD names a branch that has no commit yet. That gives an absent result, not
// an error, and a packed file listing only some other branch must not change it.
TEST(Head, UnbornHeadIsAbsentWithOrWithoutPackedRefs) {
  FixtureRepo repo;
  Git git(repo.gitDir().string());
  EXPECT_FALSE(readHeadFile(git));
  writeFile(repo.gitDir() / "packed-refs", kHex + " refs/heads/other\n");
  EXPECT_FALSE(readHeadFile(git));
}

TEST(Head, WrittenForms) {
  FixtureRepo repo;
  fs::path head = repo.gitDir() / "HEAD";
  writeFile(repo.gitDir() / "refs" / "heads" / "x", kHex + "\n");
  // Holds a valid hash, so following "ref: outside" or "ref: refs/../outside" would yield a
  // reference. Both rows expect none.
  writeFile(repo.gitDir() / "outside", kHex + "\n");
  Git git(repo.gitDir().string());
  // A row has one of three outcomes: a hash, no reference, or a fatal error with the given
  // message.
  struct Case {
    std::string content;
    std::optional<std::string> ref;  // absent: no Ref
    std::string error;               // a fatal error instead
  };
  std::string upper = kHex;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // Small differences decide the outcome. "ref: " at the very end of the file is an error, while
  // the same text with a line end is merely absent. Without the blank after the colon, nothing is
  // followed. "ref: refs/heads" names a folder and is absent too. Upper-case digits are accepted
  // and come back in lower case.
  const std::vector<Case> cases = {
      {"ref: refs/heads/x\n", kHex, ""},
      {"ref: refs/heads/x\r\n", kHex, ""},
      {"ref: refs/heads/x", kHex, ""},
      {kHex + "\n", kHex, ""},
      {kHex + "\r\n", kHex, ""},
      {upper + "\n", kHex, ""},
      {"ref:refs/heads/x\n", std::nullopt, ""},
      {"ref: \n", std::nullopt, ""},
      {"ref: outside\n", std::nullopt, ""},
      {"ref: refs/../outside\n", std::nullopt, ""},
      {"ref: refs/heads/missing\n", std::nullopt, ""},
      {"ref: refs/heads", std::nullopt, ""},
      {"ref: ", std::nullopt, "HEAD holds \"ref: \" without a reference name"},
      {kHex.substr(0, 39), std::nullopt, "not a valid hex ref: \"" + kHex.substr(0, 39) + "\""},
      {"", std::nullopt, "not a valid hex ref: \"\""},
  };
  for (const Case& c : cases) {
    // HEAD is rewritten for each row while the Git object stays the same, so each call must read
    // the new content.
    writeFile(head, c.content);
    if (!c.error.empty()) {
      EXPECT_EQ(fatalMessage([&] { readHeadFile(git); }), c.error) << c.content;
      // Rows with an error leave ref absent, and calling readHeadFile again outside fatalMessage
      // would let the error escape.
      continue;
    }
    std::optional<Ref> got = readHeadFile(git);
    EXPECT_EQ(got ? std::optional(refToHexString(*got)) : std::nullopt, c.ref) << c.content;
  }
  fs::remove(head);
  // A missing HEAD file is fatal, unlike a HEAD that names a missing branch.
  EXPECT_THROW(readHeadFile(git), FatalError);
}

}  // namespace
}  // namespace kelvora::git
