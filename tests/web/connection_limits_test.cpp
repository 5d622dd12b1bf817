// The server holding its ground against a local client: one server per
// port, a bounded number of connections and of request-head bytes, counts
// that saturate instead of wrapping. Each test runs the program itself.
#include <gtest/gtest.h>

#include <regex>

#include "support/fixture_repo.h"
#include "web/connection_table.h"
#include "web/kelvora_process.h"
#include "web/request_head.h"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;

class ConnectionLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new FixtureRepo();
    for (int i = 0; i < 5; ++i) {
      repo_->write("a.txt", std::to_string(i) + "\n");
      head_ = repo_->commit("commit " + std::to_string(i));
    }
  }
  static void TearDownTestSuite() { delete repo_; }

  static int started(KelvoraProcess& run) {
    std::optional<int> port = run.waitForPort();
    EXPECT_TRUE(port) << run.err();
    return port.value_or(0);
  }

  static FixtureRepo* repo_;
  static std::string head_;
};
FixtureRepo* ConnectionLimits::repo_ = nullptr;
std::string ConnectionLimits::head_;

TEST_F(ConnectionLimits, ASecondServerOnAPortInUseFailsWithoutABrowser) {
  KelvoraProcess first(repo_->dir(), {"-q"});
  int port = started(first);
  FixtureRepo other;
  other.write("b.txt", "b\n");
  std::string otherHead = other.commit("other");
  KelvoraProcess second(other.dir(), {"-q", "-p", std::to_string(port)});
  EXPECT_EQ(second.exitStatus(), 1);
  EXPECT_EQ(second.err(), "kelvora: cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use\n");
  EXPECT_EQ(second.out(), "");
  EXPECT_FALSE(second.browserCalled());
  // Every connection reaches the first server: the other repository's commit is unknown to it.
  for (int i = 0; i < 10; ++i) {
    RawConnection connection(port);
    EXPECT_NE(connection.get("/commit/" + otherHead).body.find("\"error\""), std::string::npos) << i;
  }
}

// Started with a low soft limit, the program raises it to the hard one and
// keeps half of that for connections; connections past the cap end the
// oldest idle ones, so a new client is still answered.
TEST_F(ConnectionLimits, IdleConnectionsPastTheCapGiveWayToANewOne) {
  constexpr unsigned kHard = 40;
  const size_t cap = web::connectionCapFor(kHard);
  KelvoraProcess run(repo_->dir(), {"-q"}, DescriptorLimits{kHard / 2, kHard});
  int port = started(run);
  std::string limits = readFileText("/proc/" + std::to_string(run.pid()) + "/limits");
  EXPECT_TRUE(std::regex_search(limits, std::regex("Max open files +40 +40 "))) << limits;

  // Each answered once, so the server has them in this order.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (size_t i = 0; i < cap; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port));
    ASSERT_EQ(idle.back()->get("/static-content/kelvora.css").status, 200) << i;
  }
  constexpr size_t kSilent = 5;  // connections that never send a request
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (size_t i = 0; i < kSilent; ++i) silent.push_back(std::make_unique<RawConnection>(port));
  RawConnection fresh(port);
  EXPECT_EQ(fresh.get("/branches_list").status, 200);
  // Well within the idle time (ten seconds), so it is the cap that closes them.
  for (size_t i = 0; i <= kSilent; ++i) EXPECT_TRUE(idle[i]->closedByServer(3s)) << i;
  EXPECT_EQ(idle[kSilent + 1]->get("/static-content/kelvora.css").status, 200);
  EXPECT_EQ(idle.back()->get("/static-content/kelvora.css").status, 200);
  EXPECT_EQ(fresh.get("/static-content/kelvora.css").status, 200);
}

TEST_F(ConnectionLimits, AConnectionWithoutARequestIsClosedWithinSeconds) {
  KelvoraProcess run(repo_->dir(), {"-q"});
  RawConnection silent(started(run));
  EXPECT_TRUE(silent.closedByServer(60s));
}

// Bounded before anything grows: an endless request line or header block is
// refused once it passes its bound, and the server goes on serving.
TEST_F(ConnectionLimits, OverlongRequestHeadsAreRefusedEarly) {
  KelvoraProcess run(repo_->dir(), {"-q"});
  int port = started(run);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" + tokenLine();
  {
    RawConnection endless(port);
    endless.send("GET /");
    size_t sent = endless.sendUntilAnswered(std::string(64 * 1024, 'a'), 64u << 20);
    EXPECT_LT(sent, size_t{4} << 20);
    HttpReply reply = endless.receive();
    EXPECT_EQ(reply.status, 414);
    EXPECT_EQ(reply.header("Connection"), "close");
    EXPECT_TRUE(endless.closedByServer(20s));
  }
  {
    RawConnection endless(port);
    endless.send("GET / HTTP/1.1\r\n" + host);
    std::string lines;
    for (int i = 0; i < 500; ++i) lines += "X-Filler: " + std::to_string(i) + "\r\n";
    endless.sendUntilAnswered(lines, 64u << 20);
    EXPECT_EQ(endless.receive().status, 431);
  }
  struct Case {
    std::string request;
    int status;
  };
  auto headerLines = [](size_t count, size_t size) {
    std::string lines;
    for (size_t i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return lines;
  };
  const std::string css = "GET /static-content/kelvora.css HTTP/1.1\r\n";
  const Case cases[] = {
      // The Host and the token take two of the header lines.
      {css + host + headerLines(web::kMaxHeaderLines - 2, 8) + "\r\n", 200},
      {css + host + headerLines(web::kMaxHeaderLines - 1, 8) + "\r\n", 431},
      {css + host + headerLines(9, 7000) + "\r\n", 200},
      {css + host + headerLines(10, 7000) + "\r\n", 431},
      {"GET /" + std::string(web::kMaxRequestLine, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
  };
  for (const Case& c : cases) {
    RawConnection connection(port);
    connection.send(c.request);
    EXPECT_EQ(connection.receive().status, c.status) << c.request.size();
  }
  RawConnection after(port);
  EXPECT_EQ(after.get("/static-content/kelvora.css").status, 200);
}

// A count beyond the largest one kept is that largest, not its remainder.
TEST_F(ConnectionLimits, CommitListCountsSaturate) {
  KelvoraProcess run(repo_->dir(), {"-q"});
  RawConnection connection(started(run));
  struct Case {
    std::string count;
    size_t commits;
  };
  const Case cases[] = {
      {"3", 3},          {"2147483647", 5}, {"2147483648", 5},         {"4294967296", 5},
      {"4294967299", 5}, {"4294967295", 5}, {"99999999999999999999", 5}, {"0", 0},
  };
  for (const Case& c : cases) {
    std::string body = connection.get("/commit_list/" + c.count + "/" + head_).body;
    size_t commits = 0;
    for (size_t at = body.find("\"key\":"); at != std::string::npos; at = body.find("\"key\":", at + 1)) ++commits;
    EXPECT_EQ(commits, c.commits) << c.count << " " << body;
  }
}

}  // namespace
}  // namespace kelvora::testing
