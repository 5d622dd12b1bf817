// A damaged repository walked through every route that reads it: whatever
// fails, the reply says what (the client drops an error without text, and
// the page then shows nothing at all).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixture_repo.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// A history with every kind of damage a reader meets: objects stored
// nowhere, a loose object that does not inflate, commits without people or
// with a blob for a parent, refs to what is no commit.
struct DamagedRepo {
  DamagedRepo() {
    repo.write("a.txt", "one\n");
    repo.write("d/b.txt", "b\n");
    names.push_back(repo.commit("first"));
    repo.write("a.txt", "one\ntwo\n");
    names.push_back(repo.commit("second"));
    const std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
    const std::string blob = trimmed(repo.git("rev-parse HEAD:a.txt"));
    const std::string corrupt = std::string(38, 'c') + "01";
    fs::create_directories(repo.gitDir() / "objects" / corrupt.substr(0, 2));
    std::ofstream(repo.gitDir() / "objects" / corrupt.substr(0, 2) / corrupt.substr(2)) << "not zlib at all";
    const std::string people = "author A <a@e> 1 +0000\ncommitter C <c@e> 1 +0000\n";
    for (const std::string& body : {
             "tree " + tree + "\nparent " + names[1] + "\ncommitter C <c@e> 1 +0000\n\nno author\n",
             "tree " + std::string(40, '7') + "\nparent " + names[1] + "\n" + people + "\nno tree\n",
             "tree " + tree + "\nparent " + blob + "\n" + people + "\na blob for a parent\n",
             "tree " + tree + "\nparent " + corrupt + "\n" + people + "\na corrupt parent\n",
             "tree " + tree + "\nparent " + std::string(40, '9') + "\n" + people + "\na parent stored nowhere\n",
         }) {
      repo.write("forged", body);
      names.push_back(trimmed(repo.git("hash-object -t commit -w --literally forged")));
    }
    repo.remove("forged");
    repo.git("update-ref refs/heads/master " + names[2]);
    repo.write(".git/refs/heads/blobby", blob + "\n");
    repo.git("update-ref refs/tags/treetag " + tree);
    repo.write(".git/refs/heads/lost", std::string(40, '8') + "\n");
    // The first version of a.txt, stored nowhere now.
    const std::string firstBlob = trimmed(repo.git("rev-parse " + names[0] + ":a.txt"));
    fs::remove(repo.gitDir() / "objects" / firstBlob.substr(0, 2) / firstBlob.substr(2));
    names.insert(names.end(), {blob, tree, corrupt, std::string(40, '9'), "blobby", "treetag", "lost", "nosuch",
                               "master@{1}", "abc"});
  }
  FixtureRepo repo;
  std::vector<std::string> names;
};

// The reply's failure text when it is one: a JSON error's message, the
// start script's alert, or an internal error's body.
std::optional<std::string> failureText(const HttpReply& reply) {
  const std::string jsonError = "{\"error\":\"";
  const std::string alert = "alert(\"Error ";
  if (reply.status != 200) return reply.body;
  if (reply.body.starts_with(jsonError)) return reply.body.substr(jsonError.size(), reply.body.size() - jsonError.size() - 2);
  if (reply.body.starts_with(alert)) return reply.body.substr(alert.size(), reply.body.size() - alert.size() - 3);
  return std::nullopt;
}

TEST(DamagedRepository, EveryFailingReplySaysWhatFailed) {
  DamagedRepo damaged;
  KelvoraProcess run(damaged.repo.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  std::vector<std::string> targets = {"/branches_list", "/initial_info.js"};
  for (const std::string& x : damaged.names) {
    for (const char* route : {"/ask_commit/", "/ask_commit_tree/", "/commit/", "/commit_list/10/"}) {
      targets.push_back(route + x);
    }
    for (const char* path : {"a.txt", "d/b.txt"}) {
      targets.push_back("/blame/" + x + "/" + path);
      targets.push_back("/ask_parent/" + x + "/" + path);
    }
    for (const std::string& y : {damaged.names[0], damaged.names[2], x}) {
      targets.push_back("/compare_branches/" + x + "/" + y);
      targets.push_back("/compare_branches/" + y + "/" + x);
      targets.push_back("/compare_files/" + x + "/a.txt/" + y + "/a.txt");
    }
  }
  size_t failures = 0;
  for (const std::string& target : targets) {
    HttpReply reply = RawConnection(*port).get(target);
    std::optional<std::string> failure = failureText(reply);
    if (!failure) continue;
    ++failures;
    EXPECT_FALSE(failure->empty()) << target << " answered " << reply.status << ": " << reply.body.substr(0, 200);
  }
  EXPECT_GT(failures, targets.size() / 2) << "the damage is met";
  EXPECT_EQ(run.exitStatus(std::chrono::milliseconds(0)), std::nullopt);
}

}  // namespace
}  // namespace kelvora::testing
