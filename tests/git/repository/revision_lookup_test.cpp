// Revision resolution against git rev-parse --verify where the two agree,
// and the documented differences as expectations of their own.
#include "git/repository/revision_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/fixture_repo.h"
#include "support/merge_history.h"

namespace kelvora::git {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::trimmed;

// The merge history with branches, tags and remote refs of every kind on it.
struct History : kelvora::testing::MergeHistory {
  History() {
    repo.git("branch feature/deep/x " + b);
    repo.git("tag light " + s);
    repo.git("tag -a -m annotated v1 " + b);
    repo.git("update-ref refs/remotes/origin/master " + m);
    repo.git("update-ref refs/remotes/origin/dependabot/npm/x " + a);
    repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/master");
    repo.git("tag both " + a);
    repo.git("branch both " + c);  // a name that is a tag and a branch: the tag wins
  }
  std::optional<std::string> ours(Git& git, const std::string& text) {
    std::optional<Ref> ref = lookupRevision(git, revisionFromString(text));
    return ref ? std::optional(refToHexString(*ref)) : std::nullopt;
  }
  std::optional<std::string> gits(const std::string& text) {
    kelvora::testing::CommandResult result = repo.tryGit("rev-parse -q --verify " + text);
    if (result.status != 0) return std::nullopt;
    return trimmed(result.out);
  }
};

const std::vector<std::string> kAgreeingForms = {
    "master", "side", "both", "light", "v1", "feature/deep/x", "origin/master", "origin/dependabot/npm/x",
    "master^", "master^1", "master^^2", "master~2", "master~3", "master~1^2", "side~1", "origin/master^2",
    "feature/deep/x~1", "origin/HEAD", "master^1^1^1", "v1^", "v1~1", "master~", "master~~^2",
    // HEAD, its short name and full names, as git rev-parse reads them.
    "HEAD", "HEAD~2", "HEAD^^", "HEAD~1^2", "@", "@~", "@^2", "@~1^2", "refs/heads/master",
    "refs/heads/feature/deep/x~1", "refs/tags/v1", "refs/tags/light^", "refs/remotes/origin/master~1^2",
    "heads/side", "tags/both", "remotes/origin/dependabot/npm/x", "origin", "origin~1", "ORIG_HEAD",
};

TEST(RevisionLookup, AgreesWithRevParseVerifyOnLooseAndPackedRefs) {
  History h;
  for (bool packed : {false, true}) {
    if (packed) h.repo.git("pack-refs --all --prune");
    Git git(h.repo.gitDir().string());
    for (const std::string& form : kAgreeingForms) {
      EXPECT_EQ(h.ours(git, form), h.gits(form)) << form << (packed ? " (packed)" : " (loose)");
    }
    // Hex names: full, and unique prefixes of several lengths.
    for (const std::string& hex : {h.a, h.m, h.c}) {
      for (size_t n : {4u, 7u, 12u, 40u}) {
        std::string prefix = hex.substr(0, n);
        EXPECT_EQ(h.ours(git, prefix), h.gits(prefix)) << prefix;
        EXPECT_EQ(h.ours(git, prefix + "~1"), h.gits(prefix + "~1")) << prefix;
      }
    }
  }
}

TEST(RevisionLookup, FormsThatNameNothing) {
  History h;
  Git git(h.repo.gitDir().string());
  for (std::string text :
       {"master^0", "master~0", "master^3", "master~4", "side~2", "master@{1}", "master@{tree}",
        "master~1x", "v1^{}", "master~4294967297", "master^2147483648", "nosuch@{1}", "nosuch^0"}) {
    EXPECT_EQ(h.ours(git, text), std::nullopt) << text;
  }
}

TEST(RevisionLookup, NamesThatAreNeitherRefsNorOneObjectNameNothing) {
  History h;
  Git git(h.repo.gitDir().string());
  for (std::string name : {"refs/heads/nosuch", "nosuch", "", "../../HEAD", "origin/../../x", "refs/../HEAD",
                           "config", "CONFIG_NOSUCH", "@@"}) {
    EXPECT_EQ(h.ours(git, name), std::nullopt) << name;
    EXPECT_EQ(h.ours(git, name + "^"), std::nullopt) << name;
    EXPECT_EQ(h.ours(git, name + "~"), std::nullopt) << name;
  }
  // A prefix of two objects names neither; blobs are added until two share their first two digits.
  std::set<std::string> firstTwo;
  std::string ambiguous;
  for (int i = 0; ambiguous.empty(); ++i) {
    std::string name = "blob" + std::to_string(i);
    h.repo.write(name, name);
    std::string hex = trimmed(h.repo.git("hash-object -w " + name));
    if (!firstTwo.insert(hex.substr(0, 2)).second) ambiguous = hex.substr(0, 2);
  }
  EXPECT_EQ(h.ours(git, ambiguous), std::nullopt);
  // Forty hex digits stay an object name even when no object has it.
  EXPECT_EQ(h.ours(git, std::string(40, 'e')), std::string(40, 'e'));
}

TEST(RevisionLookup, BranchesOnlyInPackedRefsAfterGc) {
  History h;
  h.repo.git("gc -q");
  ASSERT_FALSE(std::filesystem::exists(h.repo.gitDir() / "refs" / "heads" / "side"));
  Git git(h.repo.gitDir().string());
  EXPECT_EQ(h.ours(git, "side"), h.s);
  EXPECT_EQ(h.ours(git, "feature/deep/x"), h.b);
  EXPECT_EQ(h.ours(git, "origin/dependabot/npm/x^0"), std::nullopt);
  EXPECT_EQ(h.ours(git, "v1"), h.gits("v1")) << "annotated tags are not peeled";
  EXPECT_EQ(h.ours(git, "master~1^2"), h.s);
}

TEST(RevisionLookup, DetachedHeadAndHeadOfAPackedBranch) {
  History h;
  h.repo.git("checkout -q --detach " + h.m);
  Git git(h.repo.gitDir().string());
  for (std::string form : {"HEAD", "@", "HEAD^2", "@~1", "HEAD~2"}) EXPECT_EQ(h.ours(git, form), h.gits(form)) << form;
  h.repo.git("checkout -q side");
  h.repo.git("pack-refs --all --prune");
  Git packed(h.repo.gitDir().string());
  for (std::string form : {"HEAD", "@", "refs/heads/side"}) EXPECT_EQ(h.ours(packed, form), h.s) << form;
}

}  // namespace
}  // namespace kelvora::git
