// Partial clones whose source is gone: the trees and commits name blobs (or
// trees) the repository does not hold. git answers "could not fetch"; every
// view that would need such an object answers the error naming it, never a
// page that shows it as absent (lines credited to the wrong commit, a
// modification without lines).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixture_repo.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

std::string numberedLines(int from, int to, const std::string& tag) {
  std::string text;
  for (int i = from; i < to; ++i) text += tag + " line " + std::to_string(i) + "\n";
  return text;
}

// A history of three commits (a.txt of 300 lines, 260 of them from the
// first), cloned with `filter`, the source then gone.
struct PartialClone {
  explicit PartialClone(const std::string& filter) {
    source.write("a.txt", numberedLines(0, 300, "first"));
    source.write("b.txt", "b one\n");
    source.write("d/c.txt", "c one\n");
    commits.push_back(source.commit("first"));
    source.write("a.txt", numberedLines(0, 260, "first") + numberedLines(260, 300, "second"));
    source.write("b.txt", "b two\n");
    source.write("d/c.txt", "c two\n");
    commits.push_back(source.commit("second"));
    source.write("a.txt", numberedLines(0, 260, "first") + numberedLines(260, 299, "second") + "third\n");
    commits.push_back(source.commit("third"));
    source.git("config uploadpack.allowFilter true");
    source.git("clone -q --filter=" + filter + " " + shellQuote("file://" + source.dir().string()) + " " +
               shellQuote((target.path() / "clone").string()));
    fs::remove_all(source.gitDir());
  }
  fs::path dir() const { return target.path() / "clone"; }

  FixtureRepo source;
  TempDir target;
  std::vector<std::string> commits;
};

TEST(MissingObjects, EveryViewNeedingOneAnswersTheErrorNamingIt) {
  const std::string missing = " is not in this repository (partial clone?)\"}";
  struct Case {
    std::string filter;
    std::string target;  // with {0}, {1}, {2} for the commits
    std::string kind;    // of the object named in the error
  };
  const std::vector<Case> cases = {
      {"blob:none", "/blame/{2}/a.txt", "blob"},
      {"blob:none", "/commit/{1}", "blob"},
      {"blob:none", "/ask_commit/{1}", ""},  // the change list reads no blob: it answers
      {"blob:none", "/compare_files/{0}/a.txt/{2}/a.txt", "blob"},
      {"blob:none", "/ask_parent/{2}/a.txt", "blob"},
      {"blob:none", "/ask_parent/{1}/b.txt", "blob"},
      {"tree:0", "/commit/{1}", "tree"},
      {"tree:0", "/ask_commit/{1}", "tree"},
      {"tree:0", "/ask_commit_tree/{1}", "tree"},
      {"tree:0", "/blame/{2}/d/c.txt", "tree"},
  };
  for (const std::string filter : {"blob:none", "tree:0"}) {
    PartialClone clone(filter);
    KelvoraProcess run(clone.dir(), {"-q"});
    std::optional<int> port = run.waitForPort();
    ASSERT_TRUE(port) << run.err();
    for (const Case& c : cases) {
      if (c.filter != filter) continue;
      std::string target = c.target;
      for (size_t i = 0; i < clone.commits.size(); ++i) {
        const std::string mark = "{" + std::to_string(i) + "}";
        for (size_t at; (at = target.find(mark)) != std::string::npos;) target.replace(at, mark.size(), clone.commits[i]);
      }
      SCOPED_TRACE(filter + " " + c.target);
      HttpReply reply = RawConnection(*port).get(target);
      EXPECT_EQ(reply.status, 200);
      if (c.kind.empty()) {
        EXPECT_EQ(reply.body.find("\"error\""), std::string::npos) << reply.body.substr(0, 300);
        continue;
      }
      EXPECT_EQ(reply.body.rfind("{\"error\":\"" + c.kind + " ", 0), 0u) << reply.body.substr(0, 300);
      EXPECT_NE(reply.body.find(missing), std::string::npos) << reply.body.substr(0, 300);
    }
    EXPECT_EQ(run.exitStatus(std::chrono::milliseconds(0)), std::nullopt);
  }
}

// A commit whose parent is stored nowhere (its history cut without a
// shallow file): the views that read the parent say so.
TEST(MissingObjects, AParentCommitStoredNowhereIsNamed) {
  FixtureRepo repo;
  repo.write("f.txt", "one\n");
  repo.commit("first");
  const std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
  const std::string lost(40, '9');
  const std::string child = trimmed(repo.git("hash-object -t commit -w --literally --stdin <<'EOF'\ntree " + tree +
                                             "\nparent " + lost +
                                             "\nauthor A <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n\nchild\nEOF"));
  KelvoraProcess run(repo.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  const std::string expected = "{\"error\":\"commit " + lost + " is not in this repository (partial clone?)\"}";
  for (const std::string& target : {"/commit/" + child, "/blame/" + child + "/f.txt"}) {
    HttpReply reply = RawConnection(*port).get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, expected) << target;
  }
}

}  // namespace
}  // namespace kelvora::testing
