// One running server kept while git changes its repository as people do
// all day: commits, gc, repacks, prune, a fetch bringing a pack, new and
// reset branches, packed refs, a commit-graph written and removed, an index
// made read-only or given a new hard link. After each command, every request
// answers as git does at that moment: the start page, the commit details of
// HEAD and HEAD~1, the commit list and the branch list. Run on a clone whose
// objects are copies and on one whose objects are hard links to its origin's.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/fixture_repo.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

namespace fs = std::filesystem;

// The upstream repository, and the clone the server runs in.
class MovingClone {
 public:
  explicit MovingClone(bool hardLinks) {
    // Enough objects for pack indexes of many pages, most of which the
    // requests read only after the repository has moved.
    for (int i = 0; i < 3000; ++i) upstream_.write("many/" + std::to_string(i), std::to_string(i) + "\n");
    upstream_.commit("many");
    for (int i = 0; i < 6; ++i) upstreamCommit("up" + std::to_string(i));
    upstream_.git("gc -q");
    clone_ = scratch_.path() / "clone";
    upstream_.git(std::string("clone -q ") + (hardLinks ? "" : "--no-hardlinks ") +
                  shellQuote(upstream_.dir().string()) + " " + shellQuote(clone_.string()));
  }
  const fs::path& dir() const { return clone_; }
  fs::path gitDir() const { return clone_ / ".git"; }
  // `git <args>` in the clone.
  std::string git(const std::string& args) { return upstream_.git("-C " + shellQuote(clone_.string()) + " " + args); }
  std::string rev(const std::string& expression) { return trimmed(git("rev-parse " + expression)); }
  void commit(const std::string& message) {
    std::ofstream(clone_ / "f.txt", std::ios::app) << message << "\n";
    git("add -A");
    git("commit -q -m " + shellQuote(message));
  }
  void upstreamCommit(const std::string& message) {
    upstream_.write("f.txt", "upstream " + message + "\n");
    upstream_.write(message + ".txt", message + "\n");
    upstream_.commit(message);
  }
  fs::path anIndex() const {
    for (const auto& entry : fs::directory_iterator(gitDir() / "objects" / "pack")) {
      if (entry.path().extension() == ".idx") return entry.path();
    }
    return {};
  }
  const fs::path& scratch() const { return scratch_.path(); }

 private:
  FixtureRepo upstream_;
  TempDir scratch_;
  fs::path clone_;
};

std::vector<std::string> keysIn(const std::string& body) {
  static const std::regex key("\"key\":\"([0-9a-f]{40})\"");
  std::vector<std::string> keys;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), key); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

// The branches' group of the branch list as git has them now.
std::string branchGroup(MovingClone& clone, const std::string& name, const std::string& refs, size_t strip) {
  std::string group = "{\"name\":\"" + name + "\",\"branches\":[";
  bool first = true;
  for (const std::string& line : splitLines(clone.git("for-each-ref --format='%(refname) %(objectname)' " + refs))) {
    std::string ref = line.substr(0, line.find(' '));
    if (ref.ends_with("/HEAD")) continue;
    group += std::string(first ? "" : ",") + "{\"name\":\"" + ref.substr(strip) + "\",\"key\":\"" +
             line.substr(line.find(' ') + 1) + "\"}";
    first = false;
  }
  return group + "]}";
}

// Every view's request against git, on a connection of its own.
void expectAnswersAsGit(int port, MovingClone& clone, const std::string& step) {
  SCOPED_TRACE(step);
  RawConnection connection(port);
  const std::string head = clone.rev("HEAD");
  const std::string parent = clone.rev("HEAD~1");

  HttpReply start = connection.get("/initial_info.js");
  ASSERT_EQ(start.status, 200) << start.body;
  std::vector<std::string> startKeys = keysIn(start.body);
  ASSERT_FALSE(startKeys.empty()) << start.body;
  EXPECT_EQ(startKeys.front(), head);
  // Every step leaves the working copy clean: nothing differs from HEAD.
  ASSERT_EQ(clone.git("status --porcelain --untracked-files=no"), "");
  EXPECT_NE(start.body.find("\"file_changes\":[]"), std::string::npos) << start.body.substr(0, 400);

  for (const std::string& commit : {head, parent}) {
    HttpReply detail = connection.get("/commit/" + commit);
    ASSERT_EQ(detail.status, 200) << commit << ": " << detail.body;
    std::string message = clone.git("log -1 --format=%B " + commit);
    while (message.ends_with("\n\n")) message.pop_back();
    EXPECT_TRUE(detail.body.starts_with("{\"message\":\"" + message.substr(0, message.size() - 1) + "\\n\""))
        << detail.body.substr(0, 200);
    EXPECT_EQ(keysIn(detail.body).front(), clone.rev(commit + "~1")) << commit;
  }

  HttpReply list = connection.get("/commit_list/8/" + head);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(keysIn(list.body), splitLines(clone.git("rev-list --max-count=8 " + head)));

  HttpReply branches = connection.get("/branches_list");
  ASSERT_EQ(branches.status, 200) << branches.body;
  EXPECT_NE(branches.body.find(branchGroup(clone, "local", "refs/heads", 11)), std::string::npos) << branches.body;
  EXPECT_NE(branches.body.find(branchGroup(clone, "origin", "refs/remotes/origin", 13)), std::string::npos)
      << branches.body;
}

class MovingRepository : public ::testing::TestWithParam<bool> {};

TEST_P(MovingRepository, EveryRequestAfterEachCommandAnswersAsGit) {
  MovingClone clone(GetParam());
  KelvoraProcess run(clone.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  expectAnswersAsGit(*port, clone, "at start");

  struct Step {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"commit", [&] { clone.commit("one"); }},
      {"gc", [&] {
         clone.commit("two");
         clone.git("gc -q");
       }},
      {"repack -ad", [&] {
         clone.commit("three");
         clone.git("repack -q -ad");
       }},
      {"prune", [&] {
         clone.commit("four, then dropped");
         clone.git("reset -q --hard HEAD~1");
         clone.git("reflog expire --expire=now --all");
         clone.git("prune --expire=now");
       }},
      {"fetch with a new pack", [&] {
         clone.upstreamCommit("up6");
         clone.upstreamCommit("up7");
         clone.git("-c fetch.unpackLimit=1 fetch -q origin");
         clone.git("reset -q --hard origin/master");
       }},
      {"checkout -b", [&] {
         clone.git("checkout -q -b topic");
         clone.commit("on topic");
       }},
      {"reset --hard", [&] { clone.git("reset -q --hard HEAD~2"); }},
      {"pack-refs --all", [&] { clone.git("pack-refs --all"); }},
      {"commit-graph write", [&] {
         clone.commit("five");
         clone.git("commit-graph write --reachable --changed-paths");
       }},
      {"commit-graph split into a chain", [&] {
         clone.commit("five and a half");
         clone.git("commit-graph write --reachable --changed-paths --split");
         clone.commit("five and three quarters");
         clone.git("commit-graph write --reachable --changed-paths --split=no-merge");
       }},
      {"commit-graph removed", [&] {
         fs::remove(clone.gitDir() / "objects" / "info" / "commit-graph");
         fs::remove_all(clone.gitDir() / "objects" / "info" / "commit-graphs");
         clone.commit("six");
       }},
      {"chmod on an index", [&] {
         clone.git("repack -q -ad");
         fs::permissions(clone.anIndex(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
      {"ln on an index", [&] { fs::create_hard_link(clone.anIndex(), clone.scratch() / "linked.idx"); }},
      {"a clone of the clone", [&] {
         clone.git("clone -q " + shellQuote(clone.dir().string()) + " " +
                   shellQuote((clone.scratch() / "second").string()));
       }},
      {"gc after all", [&] {
         clone.commit("seven");
         clone.git("gc -q --prune=now");
       }},
  };
  for (const Step& step : steps) {
    step.change();
    expectAnswersAsGit(*port, clone, step.name);
  }
  EXPECT_EQ(run.exitStatus(std::chrono::milliseconds(0)), std::nullopt) << run.err();
}

INSTANTIATE_TEST_SUITE_P(PlainAndHardLinkedClones, MovingRepository, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HardLinked") : std::string("Copied");
                         });

// Requests running while gc and repacks replace the packs may fail with a
// clear error, but never answer wrong; every request started after one has
// ended answers right.
TEST(MovingRepositoryInFlight, RequestsDuringGcFailClearlyOrAnswerRightAndAfterItAnswerRight) {
  MovingClone clone(false);
  for (int i = 0; i < 30; ++i) clone.commit("c" + std::to_string(i));
  KelvoraProcess run(clone.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  const std::string head = clone.rev("HEAD");
  const std::vector<std::string> history = splitLines(clone.git("rev-list --max-count=20 " + head));
  // The commit that adds thousands of files reads objects all over the indexes.
  const std::string many = "/commit/" + clone.rev("HEAD~36");
  const std::string manyBefore = RawConnection(*port).get(many).body;
  ASSERT_NE(manyBefore.find("many/2999"), std::string::npos) << manyBefore.substr(0, 300);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, failed{0}, wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    clients.emplace_back([&] {
      while (!done.load()) {
        RawConnection connection(*port);
        for (int i = 0; i < 20 && !done.load(); ++i) {
          HttpReply list = connection.get("/commit_list/20/" + head);
          HttpReply detail = connection.get(many);
          for (const HttpReply* reply : {&list, &detail}) {
            if (reply->status != 200) {
              ++failed;
              if (reply->status != 500 || reply->body.empty()) ++wrong;
              continue;
            }
            ++answered;
            if (reply == &list ? keysIn(list.body) != history : detail.body != manyBefore) ++wrong;
          }
        }
      }
    });
  }
  for (const char* command : {"gc -q", "repack -q -adf", "gc -q --aggressive", "repack -q -ad"}) {
    clone.git(command);
    RawConnection after(*port);
    HttpReply list = after.get("/commit_list/20/" + head);
    EXPECT_EQ(list.status, 200) << command << ": " << list.body;
    EXPECT_EQ(keysIn(list.body), history) << command;
    EXPECT_EQ(after.get("/commit/" + head).status, 200) << command;
    EXPECT_EQ(after.get(many).body, manyBefore) << command;
  }
  done = true;
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(answered.load(), 0);
  EXPECT_EQ(run.exitStatus(std::chrono::milliseconds(0)), std::nullopt) << run.err();
}

}  // namespace
}  // namespace kelvora::testing
