// Repositories git reads without complaint though they are odd: a person
// line without a name, a lock file an interrupted git command left among the
// branches. Each view answers as git would, not with an error. And the
// errors a hostile repository does cause (a commit its own ancestor) say
// their reason in the reply, not only in the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixture_repo.h"
#include "support/forged_objects.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

TEST(OddHistory, APersonLineGitReadsHidesNoCommit) {
  FixtureRepo repo;
  repo.write("f.txt", "one\n");
  std::string first = repo.commit("first");
  repo.write("f.txt", "one\ntwo\n");
  repo.git("add -A");
  std::string tree = trimmed(repo.git("write-tree"));
  // No name before the address: git log shows it, fsck only warns.
  std::string odd = trimmed(repo.git("hash-object -t commit -w --literally --stdin <<'EOF'\ntree " + tree +
                                     "\nparent " + first +
                                     "\nauthor <x> <e@x> 1700000000 +0000\ncommitter C <c@x> 1700000000 +0000\n\nodd\nEOF"));
  repo.git("reset -q --soft " + odd);
  repo.write("f.txt", "one\ntwo\nthree\n");
  std::string child = repo.commit("child");
  ASSERT_EQ(trimmed(repo.git("log -1 --format=%an%ae%at " + odd)), "x1700000000");

  KelvoraProcess run(repo.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  struct Case {
    std::string target;
    std::string holds;
  };
  const Case cases[] = {
      {"/commit/" + odd, "1700000000"},
      {"/commit/" + child, "\"message\":\"child\\n\""},
      {"/commit_list/10/" + child, first},
      {"/blame/" + child + "/f.txt", odd},
      {"/ask_parent/" + child + "/f.txt", odd},
  };
  for (const Case& c : cases) {
    HttpReply reply = RawConnection(*port).get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body.find("\"error\""), std::string::npos) << c.target << ": " << reply.body.substr(0, 300);
    EXPECT_NE(reply.body.find(c.holds), std::string::npos) << c.target << ": " << reply.body.substr(0, 300);
  }
}

TEST(OddHistory, ALockFileAmongTheBranchesIsSkippedAsGitSkipsIt) {
  FixtureRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit("first");
  repo.git("branch topic");
  std::ofstream(repo.gitDir() / "refs" / "heads" / "topic.lock");
  std::ofstream(repo.gitDir() / "refs" / "tags" / "v1.lock") << "0123";
  KelvoraProcess run(repo.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  HttpReply branches = RawConnection(*port).get("/branches_list");
  EXPECT_EQ(branches.status, 200) << branches.body;
  EXPECT_NE(branches.body.find("\"topic\""), std::string::npos) << branches.body;
  EXPECT_EQ(branches.body.find(".lock"), std::string::npos) << branches.body;
  HttpReply named = RawConnection(*port).get("/compare_branches/master/topic.lock");
  EXPECT_EQ(named.body.find("\"error\""), 1u) << "a lock file names no branch: " << named.body;
}

TEST(OddHistory, AFailedRequestSaysWhyInItsReply) {
  FixtureRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit("first");
  std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
  std::string self = writeLooseObjectAs(repo, forgedName('1'), "commit", commitBody(tree, forgedName('1'), "loop"));
  KelvoraProcess run(repo.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  HttpReply reply = RawConnection(*port).get("/compare_branches/master/" + self + "~3");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(reply.body, "commit is its own ancestor: " + self);
  HttpReply badId = RawConnection(*port).get("/blame/a%3Cb%3E/f.txt");
  EXPECT_EQ(badId.status, 500);
  EXPECT_EQ(badId.body, "not a valid hex ref: &quot;a&lt;b&gt;&quot;");
}

}  // namespace
}  // namespace kelvora::testing
