/*
 * Feeds packed-refs text to packedRefsParser and compares the resulting list of local, remote, tag
 * and other entries with expected values. The handwritten cases pin down line forms, names and the
 * merging of remote branches, mostly through a helper that reports an absent result as a test
 * failure. The last case parses a file written by git pack-refs, flattens the entries back to full
 * reference names and compares them with what git for-each-ref prints. That comparison uses
 * multisets, so order is ignored but a lost or doubled reference still shows.
 */
#include "git/refs/packed_refs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "git/object/debug_text.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kC = "cccccccccccccccccccccccccccccccccccccccc";
// The blank before the line end belongs to the header as git writes it. The line starts with "#",
// so it adds no entry to a result.
const std::string kHeader = "# pack-refs with: peeled fully-peeled sorted \n";

Ref r(const std::string& hex) { return refFromHex(hex); }

// EXPECT_TRUE records an absent result but lets the test run on, so value_or supplies an empty
// list instead of reading an empty optional. Absent and empty lists look the same to the caller;
// only the failure recorded here tells them apart.
std::vector<PackedRefKind> parsed(const std::string& content) {
  auto result = packedRefsParser(content);
  EXPECT_TRUE(result) << content;
  return result.value_or(std::vector<PackedRefKind>{});
}

TEST(PackedRefsParser, ReadsHeadsRemotesAndTags) {
  auto entries = parsed(kHeader + kA + " refs/heads/master\n" + kB + " refs/remotes/origin/master\n" + kC +
                        " refs/tags/release-1.0\n");
  std::vector<PackedRefKind> expected = {RefLocal{r(kA), "master"}, RefRemote{"origin", {{r(kB), "master"}}},
                                         RefTag{r(kC), "release-1.0"}};
  EXPECT_EQ(entries, expected);
}

TEST(PackedRefsParser, CommentOnlyContentIsEmptyAndNothingRecognisableIsAbsent) {
  // Comments alone give a result that is present but holds no entries, whereas the EXPECT_FALSE
  // inputs below give no result at all.
  EXPECT_EQ(parsed(kHeader).size(), 0u);
  EXPECT_EQ(parsed("# one\n# two").size(), 0u);
  EXPECT_FALSE(packedRefsParser(""));
  // This line is well formed, but notes are not among the kinds the parser returns. Alone it makes
  // the result absent; among usable lines it is merely skipped.
  EXPECT_FALSE(packedRefsParser(kA + " refs/notes/commits\n"));
  EXPECT_FALSE(packedRefsParser("garbage"));
}

TEST(PackedRefsParser, MergesRunsOfOneRemote) {
  EXPECT_EQ(parsed(kA + " refs/remotes/origin/a\n" + kB + " refs/remotes/origin/b\n" + kC +
                   " refs/remotes/upstream/c\n"),
            (std::vector<PackedRefKind>{RefRemote{"origin", {{r(kA), "a"}, {r(kB), "b"}}},
                                        RefRemote{"upstream", {{r(kC), "c"}}}}));
  // Only neighbouring lines of one remote are merged. The head in the middle ends the first run,
  // so origin appears twice and the count is three, not two.
  EXPECT_EQ(parsed(kA + " refs/remotes/origin/a\n" + kB + " refs/heads/x\n" + kC + " refs/remotes/origin/b\n").size(),
            3u);
  // A comment line gives no entry and so does not end a run: both branches land in one origin
  // record.
  EXPECT_EQ(parsed(kA + " refs/remotes/origin/a\n# c\n" + kC + " refs/remotes/origin/b\n"),
            (std::vector<PackedRefKind>{RefRemote{"origin", {{r(kA), "a"}, {r(kC), "b"}}}}));
  // Remote names are compared with case, so Origin and origin stay separate entries.
  EXPECT_EQ(parsed(kA + " refs/remotes/Origin/a\n" + kC + " refs/remotes/origin/b\n").size(), 2u);
  // Repeated lines are kept as they are; the parser does not remove duplicates.
  EXPECT_EQ(parsed(kA + " refs/heads/x\n" + kA + " refs/heads/x\n"),
            (std::vector<PackedRefKind>{RefLocal{r(kA), "x"}, RefLocal{r(kA), "x"}}));
}

TEST(PackedRefsParser, NamesAreTakenAsStored) {
  // The first slash after refs/remotes/ splits remote from branch, so origin/feature/x becomes
  // origin with feature/x. With no such slash the rest becomes a RefOther, even when it is empty.
  // The last name ends in a byte that is not valid UTF-8 on its own and has no line end after it;
  // both must survive.
  EXPECT_EQ(parsed(kA + " refs/remotes/origin/feature/x\n" + kB + " refs/heads/feature/x\n" + kC +
                   " refs/remotes/origin\n" + kA + " refs/remotes/\n" + kB + " refs/heads/\n" + kC +
                   " refs/tags/t\xe9"),
            (std::vector<PackedRefKind>{RefRemote{"origin", {{r(kA), "feature/x"}}}, RefLocal{r(kB), "feature/x"},
                                        RefOther{r(kC), "origin"}, RefOther{r(kA), ""}, RefLocal{r(kB), ""},
                                        RefTag{r(kC), "t\xe9"}}));
  // Only "\n" ends a line, so the "\r" of a CRLF file stays in the name.
  EXPECT_EQ(parsed(kA + " refs/heads/crlf\r\n" + kB + " refs/tags/t\r\n"),
            (std::vector<PackedRefKind>{RefLocal{r(kA), "crlf\r"}, RefTag{r(kB), "t\r"}}));
  EXPECT_EQ(parsed(kA + " refs/heads/m\n\n"), parsed(kA + " refs/heads/m\n"));
}

TEST(PackedRefsParser, LinesOfOtherFormsAreSkippedAndReadingGoesOn) {
  std::string peeled = "^" + kC.substr(1) + "\n";
  std::string gBad = kA;
  // The changed string keeps its 40 characters, so this line can only be turned down for its
  // non-hex digit, not for its length.
  gBad[3] = 'g';
  auto entries = parsed(kHeader + kA + " refs/notes/commits\n" + kB + " refs/tags/v1\n" + peeled + kA +
                        " refs/stash\n" + "\n" + kC + " refs/heads/after-empty-line\n" + kA + "  refs/heads/two-spaces\n" +
                        kA + "\trefs/heads/tab\n" + kA + " REFS/heads/upper\n" + kA + " refs/Heads/upper\n" + gBad +
                        " refs/heads/not-hex\n" + kB + " refs/remotes/origin/main\n" + peeled + kC +
                        " refs/tags/last");
  // Four entries remain. A line that does not fit, whether for its folder, its letter case, its
  // separator or its hash, costs only itself and never the lines after it.
  std::vector<PackedRefKind> expected = {RefTag{r(kB), "v1"}, RefLocal{r(kC), "after-empty-line"},
                                         RefRemote{"origin", {{r(kB), "main"}}}, RefTag{r(kC), "last"}};
  EXPECT_EQ(entries, expected) << showList(entries);
}

// The refs git itself lists under heads, tags and remotes, as "<hex> <full name>".
std::multiset<std::string> gitListedRefs(testing::FixtureRepo& repo) {
  // For an annotated tag, objectname is the hash of the tag object, not of the commit it points
  // to. That is also the hash on the tag's own line in packed-refs; the commit is on the "^" line
  // below it.
  std::istringstream lines(repo.git("for-each-ref --format='%(objectname) %(refname)' refs/heads refs/tags refs/remotes"));
  std::multiset<std::string> refs;
  for (std::string line; std::getline(lines, line);) refs.insert(line);
  return refs;
}

// Puts back the folder prefix that the parser took off, so the lines have the same form as git's.
// An entry holds one alternative, so just one of the four branches applies to it.
std::multiset<std::string> ourRefs(const std::vector<PackedRefKind>& entries) {
  std::multiset<std::string> refs;
  for (const PackedRefKind& entry : entries) {
    if (auto* e = std::get_if<RefLocal>(&entry)) refs.insert(refToHexString(e->ref) + " refs/heads/" + e->name);
    if (auto* e = std::get_if<RefTag>(&entry)) refs.insert(refToHexString(e->ref) + " refs/tags/" + e->name);
    if (auto* e = std::get_if<RefOther>(&entry)) refs.insert(refToHexString(e->ref) + " refs/remotes/" + e->name);
    if (auto* e = std::get_if<RefRemote>(&entry)) {
      // One remote entry stands for a whole run of lines, so it gives one string per branch.
      for (const auto& [ref, branch] : e->branches) {
        refs.insert(refToHexString(ref) + " refs/remotes/" + e->remote + "/" + branch);
      }
    }
  }
  return refs;
}

TEST(PackedRefsParser, GitPackRefsOutputYieldsEveryHeadTagAndRemote) {
  testing::FixtureRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit("first");
  repo.git("tag -a v1.0 -m 'annotated'");
  repo.git("tag light");
  repo.write("a.txt", "two\n");
  repo.commit("second");
  repo.git("tag -a a-late -m 'annotated, sorts first'");
  repo.git("tag -a zz/nested -m 'nested'");
  repo.git("branch feature/x HEAD~1");
  repo.git("notes add -m 'a note' HEAD");
  repo.git("update-ref refs/remotes/origin/master HEAD");
  repo.git("update-ref refs/remotes/origin/feature/y HEAD~1");
  repo.git("update-ref refs/remotes/upstream/master HEAD~1");
  // The stash needs a changed file: with nothing to save, git would not create refs/stash, and the
  // check for it below would fail.
  repo.write("a.txt", "dirty\n");
  repo.git("stash");
  // With --all the branches are packed too, not just the tags.
  repo.git("pack-refs --all");

  std::ifstream file(repo.gitDir() / "packed-refs", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // These three checks make sure the file really holds the lines that the parser has to skip.
  // Without them the comparison could pass without having tested any skipping.
  ASSERT_NE(content.find("\n^"), std::string::npos) << "fixture must hold peeled lines";
  ASSERT_NE(content.find("refs/notes/"), std::string::npos);
  ASSERT_NE(content.find("refs/stash"), std::string::npos);

  auto entries = parsed(content);
  std::multiset<std::string> expected = gitListedRefs(repo);
  // Two heads (master, feature/x), four tags (v1.0, light, a-late, zz/nested) and three remote
  // branches make nine. The note and the stash lie outside the listed folders.
  EXPECT_EQ(expected.size(), 9u);
  EXPECT_EQ(ourRefs(entries), expected) << content;
  size_t remotes = 0;
  for (const auto& entry : entries) remotes += std::holds_alternative<RefRemote>(entry);
  EXPECT_EQ(remotes, 2u);  // origin's two branches merged, upstream alone
}

}  // namespace
}  // namespace kelvora::git
