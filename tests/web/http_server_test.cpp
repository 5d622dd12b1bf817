// The running program over real sockets, on a fixture repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fixture_repo.h"
#include "web/embedded_files.h"
#include "web/kelvora_process.h"

namespace kelvora::testing {
namespace {

constexpr const char* kVary = "Accept, Accept-Language";

class HttpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new FixtureRepo();
    repo_->write("src/main.c", "int main() { return 0; }\n");
    repo_->write("README", "read me\n");
    head_ = repo_->commit("first");
    process_ = new KelvoraProcess(repo_->dir(), {});
    std::optional<int> port = process_->waitForPort();
    ASSERT_TRUE(port) << process_->err();
    port_ = *port;
  }
  static void TearDownTestSuite() {
    delete process_;
    delete repo_;
  }
  static HttpReply get(const std::string& target, const std::string& headers = "") {
    RawConnection connection(port_);
    return connection.get(target, headers);
  }
  static HttpReply raw(const std::string& request, bool head = false) {
    RawConnection connection(port_);
    connection.send(request);
    return connection.receive(head);
  }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  static FixtureRepo* repo_;
  static KelvoraProcess* process_;
  static int port_;
  static std::string head_;
};
FixtureRepo* HttpServer::repo_ = nullptr;
KelvoraProcess* HttpServer::process_ = nullptr;
int HttpServer::port_ = 0;
std::string HttpServer::head_;

TEST_F(HttpServer, BrowserIsOpenedOnTheStartPageOfTheBoundPort) {
  EXPECT_EQ(process_->url(), "http://127.0.0.1:" + std::to_string(port_) + "/");
}

TEST_F(HttpServer, ClientFilesGoOutWithTheirContentTypes) {
  struct Case {
    std::string target, name, type;
  };
  const Case cases[] = {
      {"/static-content/kelvora.js", "kelvora.js", "text/plain; charset=utf-8"},
      {"/static-content/composed.js", "composed.js", "text/plain; charset=utf-8"},
      {"/static-content/hilitra.js", "hilitra.js", "text/plain; charset=utf-8"},
      {"/static-content/third_party.js", "third_party.js", "text/plain; charset=utf-8"},
      {"/static-content/favicon.ico", "favicon.ico", "text/plain; charset=utf-8"},
      {"/static-content/kelvora.css", "kelvora.css", "text/css; charset=utf-8"},
      {"/static-content/syntax-highlight.css", "syntax-highlight.css", "text/css; charset=utf-8"},
  };
  for (const Case& c : cases) {
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(reply.all("Vary"), std::vector<std::string>{kVary}) << c.target;
    EXPECT_EQ(reply.body, std::string(web::embeddedFile(c.name))) << c.target;
  }
  HttpReply page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/_ping"), std::string::npos);
  EXPECT_EQ(get("/static-content/base_page.html").status, 404);
}

TEST_F(HttpServer, FrameRepliesAroundTheRoutes) {
  struct Case {
    std::string request;
    int status;
    std::string type;
    bool vary;
  };
  const std::string h = host();
  const Case cases[] = {
      {"GET /nowhere HTTP/1.1\r\n" + h + "\r\n", 404, "text/html; charset=utf-8", false},
      {"GET /Commit/abc HTTP/1.1\r\n" + h + "\r\n", 404, "text/html; charset=utf-8", false},
      {"POST / HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 405, "text/html; charset=utf-8", false},
      {"POST /nowhere HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 404, "text/html; charset=utf-8", false},
      {"GET /static-content/kelvora.css HTTP/1.1\r\n" + h + "Content-Length: 2097152\r\n\r\n", 200,
       "text/css; charset=utf-8", true},
      {"GET /static-content/kelvora.css HTTP/1.1\r\n" + h + "Content-Length: 2097153\r\n\r\n", 413, "text/plain",
       false},
      {"GET /quit HTTP/1.1\r\n" + h + "\r\n", 500, "text/html; charset=utf-8", true},
      {"GET http://127.0.0.1/ HTTP/1.1\r\n" + h + "\r\n", 400, "text/html; charset=utf-8", false},
      {"GET /a%00b HTTP/1.1\r\n" + h + "\r\n", 400, "text/html; charset=utf-8", false},
      {"GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) + "\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403, "text/html; charset=utf-8", false},
      {"GET / HTTP/1.1\r\n\r\n", 403, "text/html; charset=utf-8", false},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Sec-Fetch-Site: same-site\r\nSec-Fetch-Mode: cors\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET / HTTP/1.1\r\n" + h + "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n\r\n", 200,
       "text/html; charset=utf-8", true},
      {"GET /static-content/kelvora.css HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
           "\r\nSec-Fetch-Site: same-origin\r\n\r\n",
       200, "text/css; charset=utf-8", true},
  };
  for (const Case& c : cases) {
    HttpReply reply = raw(c.request);
    std::string shown = c.request.substr(0, c.request.find('\r'));
    EXPECT_EQ(reply.status, c.status) << shown;
    EXPECT_EQ(reply.header("Content-Type"), c.type) << shown;
    EXPECT_EQ(reply.all("Vary").size(), c.vary ? 1u : 0u) << shown;
    EXPECT_TRUE(reply.header("EXCEPTION_WHAT").empty()) << shown;
    if (c.status >= 400 && c.status != 413) {
      EXPECT_EQ(reply.body, "") << shown;
    }
  }
  HttpReply tooLarge = raw(cases[5].request);
  EXPECT_EQ(tooLarge.body, "Request body too large to be processed.");
  HttpReply head = raw("HEAD / HTTP/1.1\r\n" + h + "\r\n", true);
  EXPECT_EQ(head.status, 405);
}

TEST_F(HttpServer, UncleanPathsRedirectToTheCleanedPathOnThisServer) {
  struct Case {
    std::string target, location;
  };
  const Case cases[] = {
      {"/branches_list/", "/branches_list"},
      {"//", "/"},
      {"//evil.example/x", "/evil.example/x"},
      {"/commit//abc", "/commit/abc"},
      {"//commit/abc", "/commit/abc"},
      {"/commit/abc/?x=1", "/commit/abc?x=1"},
      {"/a%2Fb//c", "/a%2Fb/c"},
      {"/a%0D%0ASet-Cookie:%20x=1//", "/a%0D%0ASet-Cookie:%20x=1"},
      {"/-//x", "/--/x"},
  };
  for (const Case& c : cases) {
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 301) << c.target;
    EXPECT_EQ(reply.header("Location"), c.location) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), "text/plain") << c.target;
    EXPECT_EQ(reply.body, "Redirecting") << c.target;
    EXPECT_TRUE(reply.all("Vary").empty()) << c.target;
    EXPECT_TRUE(reply.all("Set-Cookie").empty()) << c.target;
  }
}

TEST_F(HttpServer, QuitFailsItsOwnRequestOnlyAndLeavesOneLogLine) {
  std::string before = process_->out();
  EXPECT_EQ(get("/quit").status, 500);
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  std::string after = process_->out().substr(before.size());
  EXPECT_NE(after.find("[Error] GET /quit: ExitSuccess"), std::string::npos) << after;
  EXPECT_NE(after.find("GET /quit\n  Accept: \n  Status: 500 Internal Server Error"), std::string::npos) << after;
  EXPECT_NE(after.find("Status: 200 OK"), std::string::npos) << after;
  EXPECT_EQ(after.find("_ping"), std::string::npos);
}

TEST_F(HttpServer, IdleKeepAliveConnectionsDoNotStarveANewOne) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    EXPECT_EQ(idle.back()->get("/static-content/syntax-highlight.css").status, 200);
  }
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  for (auto& connection : idle) EXPECT_EQ(connection->get("/static-content/hilitra.js").status, 200);
}

TEST_F(HttpServer, PingIsAnsweredAndNeverLogged) {
  std::string before = process_->out();
  EXPECT_EQ(get("/_ping").status, 200);
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  std::string after = process_->out().substr(before.size());
  EXPECT_EQ(after.find("_ping"), std::string::npos) << after;
}

}  // namespace
}  // namespace kelvora::testing
