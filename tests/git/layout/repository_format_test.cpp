// The repository format check against git's own: what git refuses is
// refused, what this reader cannot read is refused by name, and everything
// else (git's own repositories with harmless extensions) opens.
#include "git/layout/repository_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::shellQuote;

// One repository to build and two separate expectations: whether this reader opens it, and whether
// git does. They can differ, as with alternates, which git reads and this reader refuses.
struct FormatCase {
  std::string what;
  // Changes a fresh repository that already holds one commit.
  std::function<void(FixtureRepo&)> make;
  std::string named;  // empty: the repository opens
  bool gitReads;
};

TEST(RepositoryFormat, RefusedByNameWhereGitRefusesOrThisReaderCannotRead) {
  FixtureRepo source;
  source.write("f", "1\n");
  source.commit("one");
  // Key and value are captured by copy, because the returned function runs long after these
  // parameters are gone.
  auto config = [](std::string key, std::string value) {
    return [key, value](FixtureRepo& repo) { repo.git("config " + key + " " + value); };
  };
  auto both = [](std::function<void(FixtureRepo&)> a, std::function<void(FixtureRepo&)> b) {
    // The order counts: with v1 first, the extension is never set in a version 0 repository, a
    // state that for objectFormat is a refused case of its own.
    return [a, b](FixtureRepo& repo) { a(repo); b(repo); };
  };
  auto v1 = config("core.repositoryformatversion", "1");
  const std::vector<FormatCase> cases = {
      {"a plain repository", [](FixtureRepo&) {}, "", true},
      {"version 1 with harmless extensions",
       both(v1, both(config("extensions.preciousObjects", "true"),
                     both(config("extensions.worktreeConfig", "true"), config("extensions.objectFormat", "sha1")))),
       "", true},
      {"version 0 ignores an unknown extension", config("extensions.fancy", "yes"), "", true},
      {"version 1 with an unknown extension", both(v1, config("extensions.fancy", "yes")), "extensions.fancy", false},
      {"version 2", config("core.repositoryformatversion", "2"), "repository format version 2", false},
      {"SHA-256", both(v1, config("extensions.objectFormat", "sha256")), "SHA-256", false},
      {"an object format in version 0", config("extensions.objectFormat", "sha1"), "extensions.objectformat", false},
      {"reftable", both(v1, config("extensions.refStorage", "reftable")), "reftable", false},
      {"alternates",
       [&](FixtureRepo& repo) {
         fs::create_directories(repo.gitDir() / "objects" / "info");
         // Names the object folder of source, which lives until the test ends, so git finds a real
         // folder there.
         repo.write(".git/objects/info/alternates", "# borrowed\n" + (source.gitDir() / "objects").string() + "\n");
       },
       "objects/info/alternates", true},
      {"an alternates file of comments only",
       [](FixtureRepo& repo) {
         fs::create_directories(repo.gitDir() / "objects" / "info");
         // With only a comment and an empty line no folder is borrowed, so the file's mere
         // presence must not cause a refusal.
         repo.write(".git/objects/info/alternates", "# none\n\n");
       },
       "", true},
      {"a version-1 pack index",
       [](FixtureRepo& repo) {
         repo.write("g", "2\n");
         repo.commit("two");
         // The -c setting holds for this one command. Repacking with -a -d gathers the objects
         // into a single pack, whose index is then version 1.
         repo.git("-c pack.indexVersion=1 repack -a -d -q");
       },
       "version-1", true},
      {"a version-2 pack index",
       [](FixtureRepo& repo) {
         repo.write("g", "2\n");
         repo.commit("two");
         // The same steps without the setting, so that only the index version separates this case
         // from the one before.
         repo.git("repack -a -d -q");
       },
       "", true},
  };
  for (const FormatCase& c : cases) {
    // Each case gets its own repository, so one case's settings cannot leak into the next.
    FixtureRepo repo;
    repo.write("f", "1\n");
    repo.commit("one");
    c.make(repo);
    std::optional<std::string> refused = unreadableFormat(repo.gitDir().string());
    if (c.named.empty()) {
      EXPECT_EQ(refused, std::nullopt) << c.what;
    } else {
      ASSERT_TRUE(refused) << c.what;
      // The search is case-sensitive: the version 0 case sets extensions.objectFormat but expects
      // the message to say extensions.objectformat.
      EXPECT_NE(refused->find(c.named), std::string::npos) << c.what << ": " << *refused;
      EXPECT_NE(refused->find("not supported"), std::string::npos) << c.what << ": " << *refused;
    }
    // Git's own verdict is taken from the exit status alone. It keeps the gitReads column honest:
    // if git starts to treat a case differently, this line fails.
    EXPECT_EQ(repo.tryGit("rev-parse --verify -q HEAD >/dev/null 2>&1").status == 0, c.gitReads) << c.what;
  }
}

TEST(RepositoryFormat, ARepositoryGitMakesWithSha256IsRefused) {
  kelvora::testing::TempDir dir;
  // Git writes this configuration itself, so the check also covers the keys a real SHA-256
  // repository carries, not just an extension set by hand.
  kelvora::testing::runCommand("git init -q --object-format=sha256 " + shellQuote(dir.path().string()));
  std::optional<std::string> refused = unreadableFormat((dir.path() / ".git").string());
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("SHA-256"), std::string::npos) << *refused;
}

}  // namespace
}  // namespace kelvora::git
