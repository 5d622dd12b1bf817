// What start-up says in the terminal about the repository and the start
// mode: a repository it cannot serve ends the start by name; a start mode
// that does not resolve is said on standard error and the page still opens.
#include <gtest/gtest.h>

#include "support/fixture_repo.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

TEST(StartCheck, RepositoriesThatCannotBeServedEndTheStartByName) {
  TempDir sha256;
  // This repository has no commits either, but that alone does not end a start, so status 1 has to
  // come from the object format.
  runCommand("git init -q --object-format=sha256 " + shellQuote(sha256.path().string()));
  FixtureRepo version2;
  // Has to be the last git command on this repository: git itself refuses a format version above
  // 1.
  version2.git("config core.repositoryformatversion 2");
  struct Case {
    std::filesystem::path cwd;
    std::string named;
  } cases[] = {
      {sha256.path(), "SHA-256 object names (extensions.objectformat = sha256) are not supported"},
      {version2.dir(), "repository format version 2 (core.repositoryformatversion) is not supported"},
  };
  for (const Case& c : cases) {
    KelvoraProcess run(c.cwd, {"-q"});
    EXPECT_EQ(run.exitStatus(), 1) << c.named;
    EXPECT_EQ(run.out(), "") << c.named;
    EXPECT_TRUE(run.err().starts_with("kelvora: ")) << run.err();
    EXPECT_NE(run.err().find(c.named), std::string::npos) << run.err();
    EXPECT_FALSE(run.browserCalled()) << c.named;
  }
}

TEST(StartCheck, AnEmptyRepositorySaysItHasNoCommitsYet) {
  FixtureRepo empty;
  // Kept in its plain form because it is expected twice, as it stands on standard error and with
  // its quotes escaped inside the script.
  const std::string message = "The repository has no commits yet (HEAD names the branch \"master\", which has none)";
  KelvoraProcess run(empty.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  // Compared whole: the message comes first, then the usual start line, and nothing else.
  EXPECT_EQ(run.err(), "kelvora: " + message + "\n" + run.startLine());
  HttpReply script = RawConnection(*port).get("/initial_info.js");
  // Rebuilds the message as a JavaScript string: the text before the first quote, then \"master\"
  // with backslashes, then the text after the last quote. The body must be this one alert, with no
  // start state following.
  EXPECT_EQ(script.body, "alert(\"Error " + message.substr(0, message.find('"')) + "\\\"master\\\"" +
                             message.substr(message.rfind('"') + 1) + "\");");
}

TEST(StartCheck, AStartModeThatDoesNotResolveIsSaidOnStandardErrorAndThePageOpens) {
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit("one");
  repo.git("branch side");
  struct Case {
    std::vector<std::string> arguments;
    // Empty where the mode resolves, otherwise a piece of the message. The missing file's text
    // stops at "commit(" because the hash after it differs from run to run.
    std::string err;
  } cases[] = {
      {{"compare", "nosuch", "master"}, "kelvora: Can't resolve revision: nosuch\n"},
      {{"compare", "side", "master@{1}"},
       "kelvora: Can't resolve revision: master@{1} needs the reflog (\"@{...}\"), which is not read\n"},
      {{"nosuch.c"}, "kelvora: Can't find file (/nosuch.c) in commit("},
      {{"compare", "master"}, "usage: kelvora [options] compare branch1 branch2\n"},
      {{"blame"}, "usage: kelvora [options] blame file\n"},
      {{"compare", "side", "master"}, ""},
      {{"a.txt"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "-q");
    KelvoraProcess run(repo.dir(), arguments);
    // A port is expected in the failing cases too: an unusable mode must not keep the server from
    // starting.
    std::optional<int> port = run.waitForPort();
    ASSERT_TRUE(port) << run.err();
    EXPECT_EQ(run.out(), "") << c.arguments[0];
    RawConnection connection(*port);
    HttpReply script = connection.get("/initial_info.js");
    EXPECT_EQ(script.status, 200);
    // The empty case needs its own branch, since searching for an empty string succeeds in any
    // text. Here standard error must hold the start line and nothing more.
    if (c.err.empty()) {
      EXPECT_EQ(run.err(), run.startLine()) << c.arguments[0];
      EXPECT_EQ(script.body.find("alert("), std::string::npos) << script.body.substr(0, 200);
    } else {
      EXPECT_NE(run.err().find(c.err), std::string::npos) << run.err();
      // The same failure has to reach the page, as an alert at the very beginning of the script.
      EXPECT_TRUE(script.body.starts_with("alert(\"Error ")) << script.body.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace kelvora::testing
