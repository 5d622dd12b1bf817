// Revision resolution against `git rev-parse --verify REV^{commit}`, and the
// forms git reads that are refused here, each with the reason it names.
#include "git/repository/revision_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixture_repo.h"
#include "support/merge_history.h"

namespace kelvora::git {
namespace {

using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;

// Has slashes, dots and an @ inside the name. Only "@{" or a lone @ is special to git, so this
// must resolve as a plain branch.
constexpr std::string_view kBotBranch = "dependabot/npm_and_yarn/@babel/core-7.24.0";

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The merge history with branches, tags and remote refs of every kind on it.
struct History : kelvora::testing::MergeHistory {
  History() {
    repo.git("branch feature/deep/x " + b);
    repo.git("branch user@fix " + s);
    repo.git("branch " + std::string(kBotBranch) + " " + m);
    repo.git("tag light " + s);
    repo.git("tag -a -m annotated v1 " + b);
    // Tags the tag v1, so peeling to a commit takes two steps. v1 must exist by now, and the
    // setting only silences git's hint about nested tags.
    repo.git("-c advice.nestedTag=false tag -a -m nested v1.outer v1");
    // Peels to a tree, which gives the tests a valid name that can never become a commit.
    repo.git("tag -a -m tree treetag " + b + "^{tree}");
    repo.git("update-ref refs/remotes/origin/master " + m);
    repo.git("update-ref refs/remotes/origin/" + std::string(kBotBranch) + " " + a);
    // Lets the bare name "origin" resolve, since git tries refs/remotes/origin/HEAD last for it.
    repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/master");
    repo.git("tag both " + a);
    repo.git("branch both " + c);  // a name that is a tag and a branch: the tag wins
  }
  RevisionLookup lookup(Git& git, const std::string& text) { return lookupRevision(git, revisionFromString(text)); }
  // Reduces a refusal to an empty optional and drops its reason, so that results compare directly
  // with those of gits.
  std::optional<std::string> ours(Git& git, const std::string& text) {
    RevisionLookup found = lookup(git, text);
    return found.commit ? std::optional(refToHexString(*found.commit)) : std::nullopt;
  }
  std::optional<std::string> gits(const std::string& text) {
    // The added ^{commit} makes git peel to a commit and fail on anything else, such as a tree.
    // Some failures print even with -q, so the error stream is dropped as well.
    kelvora::testing::CommandResult result = repo.tryGit("rev-parse -q --verify " + shellQuote(text + "^{commit}") + " 2>/dev/null");
    if (result.status != 0) return std::nullopt;
    return trimmed(result.out);
  }
};

// No expected values are written here: git's own answer is the expectation, so a form can be added
// on its own. The large counts guard against overflow. 4294967297 is 2^32 + 1, which a 32-bit
// counter would wrap to 1, turning master~4294967297 into master~1, and 2147483648 is one more
// than a signed 32-bit integer holds.
const std::vector<std::string> kForms = {
    "master", "side", "both", "light", "v1", "v1.outer", "feature/deep/x", "origin/master", "user@fix",
    "user@fix~1", std::string(kBotBranch), std::string(kBotBranch) + "^2", "origin/" + std::string(kBotBranch),
    "master^", "master^1", "master^^2", "master~2", "master~3", "master~1^2", "side~1", "origin/master^2",
    "feature/deep/x~1", "origin/HEAD", "master^1^1^1", "v1^", "v1~1", "master~", "master~~^2",
    // Peels and the zero steps.
    "HEAD^0", "HEAD~0", "v1^0", "v1^{}", "v1^{commit}", "v1.outer^{}", "v1.outer^{tag}^{}", "v1^{commit}~1",
    "master^{commit}^2", "master^{}", "v1^{tag}", "master^{object}", "treetag", "treetag^{}", "master^{tree}",
    "v1^{blob}", "master^{tag}", "master^{nosuch}",
    // HEAD, its short name and full names.
    "HEAD", "HEAD~2", "HEAD^^", "HEAD~1^2", "@", "@~", "@^2", "@~1^2", "refs/heads/master",
    "refs/heads/feature/deep/x~1", "refs/tags/v1", "refs/tags/light^", "refs/remotes/origin/master~1^2",
    "heads/side", "tags/both", "remotes/origin/" + std::string(kBotBranch), "origin", "origin~1", "ORIG_HEAD",
    // Names that name nothing.
    "master^3", "master~4", "side~2", "master~1x", "master~4294967297", "master^2147483648", "nosuch^0",
    "refs/heads/nosuch", "nosuch", "", "../../HEAD", "origin/../../x", "refs/../HEAD", "config", "CONFIG_NOSUCH",
    "@@", "nosuch^", "nosuch~", "HEAD^{commit", "user@", std::string(40, 'e'),
};

TEST(RevisionLookup, AgreesWithRevParseVerifyCommitOnLooseAndPackedRefs) {
  History h;
  // Loose refs come first because pack-refs --prune deletes their files, and both passes share one
  // history.
  for (bool packed : {false, true}) {
    if (packed) h.repo.git("pack-refs --all --prune");
    // A new Git for each pass, so nothing remembered from the loose refs can answer for the packed
    // ones.
    Git git(h.repo.gitDir().string());
    for (const std::string& form : kForms) {
      EXPECT_EQ(h.ours(git, form), h.gits(form)) << form << (packed ? " (packed)" : " (loose)");
    }
    // Hex names in either case: full, and abbreviations from 2 digits (too few) up.
    for (const std::string& hex : {h.a, h.m, h.c}) {
      // Git takes abbreviations from 4 digits up, so 2 and 3 must be refused and 40 is the full
      // name.
      for (size_t n : {2u, 3u, 4u, 7u, 12u, 40u}) {
        for (const std::string& prefix : {hex.substr(0, n), upper(hex.substr(0, n))}) {
          EXPECT_EQ(h.ours(git, prefix), h.gits(prefix)) << prefix;
          // With a step behind it, the hex name must be split off before it is looked up.
          EXPECT_EQ(h.ours(git, prefix + "~1"), h.gits(prefix + "~1")) << prefix;
        }
      }
    }
  }
}

// A loose object of `type` with `body` whose name starts with `prefix`,
// found by varying a number in the body; returns its hex name.
std::string objectWithPrefix(FixtureRepo& repo, const std::string& type, const std::string& body,
                             const std::string& prefix) {
  // The loop has no limit. Each hex digit of the prefix multiplies the expected tries by 16, so
  // four digits take about 65,536 and a much longer prefix would hardly end.
  for (int n = 0;; ++n) {
    std::string content = body + std::to_string(n) + "\n";
    // An object's name is the SHA-1 of its type, a space, its size, a zero byte and its content.
    // The zero is added as a char, because a string literal "\0" would append nothing.
    std::string hex = refToHexString(refSha1(type + " " + std::to_string(content.size()) + '\0' + content));
    if (hex.starts_with(prefix)) {
      repo.write("made", content);
      // Git computes the name again while storing the object. It also checks the format of a
      // commit, so `body` must be well formed with the number falling into its message.
      return trimmed(repo.git("hash-object -w -t " + type + " made"));
    }
  }
}

TEST(RevisionLookup, AbbreviationsInCommitContext) {
  History h;
  // Opened before the extra objects are written, so the lookups below must also see objects that
  // are added later.
  Git git(h.repo.gitDir().string());
  const std::string prefix = h.c.substr(0, 4);
  // A blob sharing the commit's prefix leaves the commit, as git's commit context does.
  std::string blob = objectWithPrefix(h.repo, "blob", "shared prefix ", prefix);
  EXPECT_EQ(h.ours(git, prefix), h.c);
  EXPECT_EQ(h.ours(git, prefix), h.gits(prefix));
  // A prefix only a blob has names it, and that is no commit.
  RevisionLookup blobOnly = h.lookup(git, blob.substr(0, 10));
  EXPECT_EQ(blobOnly.commit, std::nullopt);
  // Ten digits are enough to tell the blob from the commit that shares its first four. The reason
  // names the type that was found.
  EXPECT_EQ(blobOnly.reason, "names a blob, not a commit");
  // A second commit with the prefix makes it ambiguous, and both are named.
  std::string tree = trimmed(h.repo.git("rev-parse " + h.c + "^{tree}"));
  // Reuses the tree of an existing commit, so the new commit refers to an object that is there.
  std::string other = objectWithPrefix(
      h.repo, "commit", "tree " + tree + "\nauthor A <a@x> 1 +0000\ncommitter A <a@x> 1 +0000\n\nm", prefix);
  EXPECT_EQ(h.gits(prefix), std::nullopt);
  // Upper case and a step are combined here: the name before ~1 is already ambiguous, so the step
  // must not hide that.
  RevisionLookup ambiguous = h.lookup(git, upper(prefix) + "~1");
  EXPECT_EQ(ambiguous.commit, std::nullopt);
  EXPECT_TRUE(ambiguous.reason.starts_with("is ambiguous: ")) << ambiguous.reason;
  // Candidates are listed as seven digits and their type. Searching for each one leaves their
  // order open.
  EXPECT_NE(ambiguous.reason.find(h.c.substr(0, 7) + " commit"), std::string::npos) << ambiguous.reason;
  EXPECT_NE(ambiguous.reason.find(other.substr(0, 7) + " commit"), std::string::npos) << ambiguous.reason;
  EXPECT_EQ(ambiguous.reason.find(" blob"), std::string::npos) << "the blob is out of the commit context";
}

TEST(RevisionLookup, ReflogFormsAndMessageSearchesAreRefusedByName) {
  History h;
  Git git(h.repo.gitDir().string());
  // Any "@{" is refused, whatever the braces hold and whether or not the name before it exists. In
  // user@fix@{2} the first @ belongs to the branch name and only the second starts the form.
  for (std::string text : {"master@{1}", "@{-1}", "master@{upstream}", "@{u}", "master@{yesterday}",
                           "master@{tree}", "HEAD@{0}~1", "nosuch@{1}", "user@fix@{2}"}) {
    RevisionLookup found = h.lookup(git, text);
    EXPECT_EQ(found.commit, std::nullopt) << text;
    EXPECT_NE(found.reason.find("reflog"), std::string::npos) << text << ": " << found.reason;
  }
  RevisionLookup search = h.lookup(git, "HEAD^{/a}");
  EXPECT_EQ(search.commit, std::nullopt);
  EXPECT_NE(search.reason.find("not supported"), std::string::npos) << search.reason;
  // The reason names what the tag peels to, not the tag itself.
  EXPECT_EQ(h.lookup(git, "treetag").reason, "names a tree, not a commit");
}

TEST(RevisionLookup, BranchesOnlyInPackedRefsAfterGc) {
  History h;
  h.repo.git("gc -q");
  // gc packs the refs and removes their files. If this one were still there, the lookups below
  // could succeed without reading packed-refs.
  ASSERT_FALSE(std::filesystem::exists(h.repo.gitDir() / "refs" / "heads" / "side"));
  Git git(h.repo.gitDir().string());
  EXPECT_EQ(h.ours(git, "side"), h.s);
  EXPECT_EQ(h.ours(git, "feature/deep/x"), h.b);
  EXPECT_EQ(h.ours(git, std::string(kBotBranch)), h.m);
  EXPECT_EQ(h.ours(git, "v1"), h.b) << "annotated tags are peeled to their commit";
  EXPECT_EQ(h.ours(git, "master~1^2"), h.s);
}

TEST(RevisionLookup, DetachedHeadAndHeadOfAPackedBranch) {
  History h;
  // HEAD now holds a commit name directly instead of pointing to a branch.
  h.repo.git("checkout -q --detach " + h.m);
  Git git(h.repo.gitDir().string());
  for (std::string form : {"HEAD", "@", "HEAD^2", "@~1", "HEAD~2"}) EXPECT_EQ(h.ours(git, form), h.gits(form)) << form;
  h.repo.git("checkout -q side");
  // HEAD points to refs/heads/side, whose file this removes, so resolving HEAD has to go on into
  // packed-refs.
  h.repo.git("pack-refs --all --prune");
  Git packed(h.repo.gitDir().string());
  for (std::string form : {"HEAD", "@", "refs/heads/side"}) EXPECT_EQ(h.ours(packed, form), h.s) << form;
}

}  // namespace
}  // namespace kelvora::git
