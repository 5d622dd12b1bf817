// The running program over real sockets, on a fixture repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "support/fixture_repo.h"
#include "web/embedded_files.h"
#include "web/kelvora_process.h"
#include "web/request_head.h"

namespace kelvora::testing {
namespace {

// Compared as a whole list of header values, so a reply that carries Vary twice, or in another
// order of names, fails the tests that use it.
constexpr const char* kVary = "Accept, Accept-Language";
// NoRequestReadsOutsideTheWorkingCopy searches reply bodies for this text. It must not occur in a
// path, since a reply may quote the path it was asked for; the file is named canary.txt, and the
// search minds upper and lower case.
constexpr const char* kCanary = "CANARY-outside-the-working-copy";

// One server process and one repository serve all the tests of the suite. Tests may therefore rely
// on the fixture's single commit and must leave it as it is. The program's output also keeps
// growing from test to test, so a test that reads the log first notes its length and then looks
// only at what came after.
class HttpServer : public ::testing::Test {
 protected:
  // The order matters: the files are committed, then the symbolic link is added, and the program
  // is started last, on a repository that is already complete.
  static void SetUpTestSuite() {
    repo_ = new FixtureRepo();
    repo_->write("src/main.c", "int main() { return 0; }\n");
    repo_->write("README", "read me\n");
    // The hash of the only commit the fixture makes. Routes that take a commit key are built from
    // it at run time.
    head_ = repo_->commit("first");
    canary_ = new TempDir();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the link to it is made.
    std::ofstream(canary_->path() / "canary.txt") << kCanary;
    // Made after the commit, so the link is untracked: comparing master with the working directory
    // shows /link.txt as an addition, and the reverse comparison shows it as a deletion. Its
    // target lies outside the repository, which the canary test needs.
    std::filesystem::create_symlink(canary_->path() / "canary.txt", repo_->dir() / "link.txt");
    process_ = new KelvoraProcess(repo_->dir(), {});
    std::optional<int> port = process_->waitForPort();
    // ASSERT_TRUE leaves this function when no port was reported, so the optional is not
    // dereferenced empty; the program's error output becomes the failure message.
    ASSERT_TRUE(port) << process_->err();
    port_ = *port;
  }
  // The process goes first, before the repository it was started on. Deleting a null pointer does
  // nothing, so this also works after a setup that stopped early.
  static void TearDownTestSuite() {
    delete process_;
    delete repo_;
    delete canary_;
  }
  // Opens a connection for this one request and closes it on return. The default RawConnection
  // sends the right token; tests that must go without it build RawConnection(port_, "")
  // themselves.
  static HttpReply get(const std::string& target, const std::string& headers = "") {
    RawConnection connection(port_);
    return connection.get(target, headers);
  }
  // Sends the bytes just as given, so the caller writes the Host line, the token line and the
  // closing blank line. Pass head as true for a HEAD request, because its reply has no body even
  // when its headers give a length.
  static HttpReply raw(const std::string& request, bool head = false) {
    RawConnection connection(port_);
    connection.send(request);
    return connection.receive(head);
  }
  // The Host line and the token line of a request that the server answers.
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n" + tokenLine(); }

  // The shared state is static because GoogleTest builds a new fixture object for each test, while
  // SetUpTestSuite runs once and has no object.
  static FixtureRepo* repo_;
  static TempDir* canary_;
  static KelvoraProcess* process_;
  static int port_;
  static std::string head_;
};
FixtureRepo* HttpServer::repo_ = nullptr;
TempDir* HttpServer::canary_ = nullptr;
KelvoraProcess* HttpServer::process_ = nullptr;
int HttpServer::port_ = 0;
std::string HttpServer::head_;

TEST_F(HttpServer, BrowserIsOpenedOnTheStartPageOfTheBoundPort) {
  EXPECT_EQ(process_->url(), "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + std::string(kTestToken));
}

TEST_F(HttpServer, ClientFilesGoOutWithTheirContentTypes) {
  // The name is the key into the embedded files; the body must match that file byte for byte.
  struct Case {
    std::string target, name, type;
  };
  const Case cases[] = {
      {"/static-content/kelvora.js", "kelvora.js", "text/javascript; charset=utf-8"},
      {"/static-content/composed.js", "composed.js", "text/javascript; charset=utf-8"},
      {"/static-content/hilitra.js", "hilitra.js", "text/javascript; charset=utf-8"},
      {"/static-content/third_party.js", "third_party.js", "text/javascript; charset=utf-8"},
      {"/static-content/favicon.ico", "favicon.ico", "text/plain; charset=utf-8"},
      {"/static-content/kelvora.css", "kelvora.css", "text/css; charset=utf-8"},
      {"/static-content/syntax-highlight.css", "syntax-highlight.css", "text/css; charset=utf-8"},
  };
  for (const Case& c : cases) {
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), c.type) << c.target;
    // all() gives the values of every header with this name, so equality with a list of one also
    // rules out a repeated header.
    EXPECT_EQ(reply.all("Vary"), std::vector<std::string>{kVary}) << c.target;
    EXPECT_EQ(reply.body, std::string(web::embeddedFile(c.name))) << c.target;
  }
  HttpReply page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("/_ping"), std::string::npos);
  // Two requests must give the same page, so nothing in it may depend on the moment or the count
  // of requests.
  EXPECT_EQ(page.body, get("/").body);
  // get sends the token, so this 404 means that the template has no address of its own, not that
  // the request was refused.
  EXPECT_EQ(get("/static-content/base_page.html").status, 404);
  // No other site may frame the page; nothing else needs saying so.
  EXPECT_EQ(page.all("Content-Security-Policy"), std::vector<std::string>{"frame-ancestors 'none'"});
  EXPECT_EQ(page.all("X-Frame-Options"), std::vector<std::string>{"DENY"});
  // The framing headers belong to the page alone; a script does not carry them.
  EXPECT_TRUE(get("/static-content/kelvora.js").all("X-Frame-Options").empty());
}

// Loopback is faster than any compressor: every reply goes out as it is.
TEST_F(HttpServer, RepliesAreNeverCompressed) {
  const std::string accepting = "Accept-Encoding: br, gzip, deflate\r\n";
  for (const std::string& target : std::vector<std::string>{"/", "/static-content/third_party.js", "/static-content/kelvora.css",
                             "/initial_info.js", "/kelvora.extern.js", "/commit/" + head_, "/branches_list"}) {
    // Both requests differ in Accept-Encoding alone, so a difference between the bodies comes from
    // the offer to accept compression.
    HttpReply plain = get(target), offered = get(target, accepting);
    EXPECT_EQ(offered.status, 200) << target;
    EXPECT_TRUE(offered.all("Content-Encoding").empty()) << target;
    // The working directory's record carries the time of its request, which
    // the two requests may see a second apart.
    static const std::regex now("\"timestamp\":[0-9]+,\"timezone\"");
    // A piece such as "timestamp":1700000000,"timezone" turns into now on both sides, so
    // 1700000000 against 1700000001 passes while a difference elsewhere in the bodies still fails.
    EXPECT_EQ(std::regex_replace(offered.body, now, "now"), std::regex_replace(plain.body, now, "now")) << target;
    EXPECT_EQ(offered.all("Vary"), std::vector<std::string>{kVary}) << target;
  }
  EXPECT_EQ(get("/static-content/third_party.js", accepting).body, std::string(web::embeddedFile("third_party.js")));
}

TEST_F(HttpServer, FrameRepliesAroundTheRoutes) {
  // The requests are written out in full because many of them are ones that get cannot send: a
  // foreign or missing Host, another method, a whole address as the target.
  struct Case {
    std::string request;
    int status;
    std::string type;
    // True where a route produced the reply, which includes the failed /quit. Refusals, unknown
    // paths, wrong methods and oversized requests carry no Vary.
    bool vary;
  };
  // Rows that start with h pass the Host and token checks, so the expected status comes from the
  // rest of the row. Rows with a wrong Host or none have no token either, yet expect text/html and
  // an empty body; a missing token alone gives text/plain with a hint. So the Host is judged
  // before the token.
  const std::string h = host();
  // POST / is 405 but POST /nowhere is 404: the path is matched before the method. The size limit
  // is 2 * 1024 * 1024 = 2097152, still accepted, with 2097153 refused; neither row sends its
  // body, so the reply must not wait for it. Sec-Fetch-Site: same-origin outweighs a foreign
  // Referer but not a foreign Origin. An Origin must match scheme, host and port of the address in
  // use, so localhost is foreign to 127.0.0.1.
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
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Sec-Fetch-Site: Cross-Site\r\nSec-Fetch-Mode: no-cors\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Sec-Fetch-Site: SAME-SITE\r\nSec-Fetch-Mode: cors\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      // Two Host headers: which one the client meant is unknown.
      {"GET /branches_list HTTP/1.1\r\n" + h + "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n", 400,
       "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n", 400, "text/html; charset=utf-8",
       false},
      {"GET /static-content/kelvora.css HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n" +
           tokenLine() + "Sec-Fetch-Site: same-origin\r\n\r\n",
       200, "text/css; charset=utf-8", true},
      // A client that sends no fetch metadata is judged by Origin and Referer.
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: null\r\n\r\n", 403, "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: http://localhost:" + std::to_string(port_) + "\r\n\r\n",
       403, "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: https://127.0.0.1:" + std::to_string(port_) + "\r\n\r\n",
       403, "text/html; charset=utf-8", false},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n\r\n",
       200, "application/json; charset=utf-8", true},
      {"GET /branches_list HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\nSec-Fetch-Site: same-origin\r\n\r\n",
       403, "text/html; charset=utf-8", false},
      {"GET /_ping HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\n\r\n", 403, "text/html; charset=utf-8",
       false},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Referer: http://evil.example/page\r\n\r\n", 403,
       "text/html; charset=utf-8", false},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Referer: http://127.0.0.1:" + std::to_string(port_) +
           ".evil.example/\r\n\r\n",
       403, "text/html; charset=utf-8", false},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Referer: http://127.0.0.1:" + std::to_string(port_) +
           "@evil.example/\r\n\r\n",
       403, "text/html; charset=utf-8", false},
      {"GET / HTTP/1.1\r\n" + h + "Referer: http://evil.example/\r\n\r\n", 403, "text/html; charset=utf-8", false},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Referer: http://127.0.0.1:" + std::to_string(port_) +
           "/?x#y\r\n\r\n",
       200, "text/javascript; charset=utf-8", true},
      {"GET /initial_info.js HTTP/1.1\r\n" + h + "Referer: http://evil.example/\r\nSec-Fetch-Site: same-origin\r\n\r\n",
       200, "text/javascript; charset=utf-8", true},
      {"GET / HTTP/1.1\r\n" + h +
           "Referer: http://evil.example/\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n\r\n",
       200, "text/html; charset=utf-8", true},
  };
  for (const Case& c : cases) {
    HttpReply reply = raw(c.request);
    // Failure messages show the request line alone, cut at the first carriage return, for example
    // GET /quit HTTP/1.1.
    std::string shown = c.request.substr(0, c.request.find('\r'));
    EXPECT_EQ(reply.status, c.status) << shown;
    EXPECT_EQ(reply.header("Content-Type"), c.type) << shown;
    EXPECT_EQ(reply.all("Vary").size(), c.vary ? 1u : 0u) << shown;
    // The text of an exception may reach the client in the body of a 500, but not in a header.
    EXPECT_TRUE(reply.header("EXCEPTION_WHAT").empty()) << shown;
    // 413 is left out because it has a body of its own, which is checked after the loop.
    if (c.status >= 400 && c.status != 413) {
      // A refusal says nothing; a failed request says why.
      EXPECT_EQ(reply.body, c.status == 500 ? "ExitSuccess" : "") << shown;
    }
  }
  // Index 5 is the row with Content-Length 2097153. A row added or removed above it must change
  // this index too.
  HttpReply tooLarge = raw(cases[5].request);
  EXPECT_EQ(tooLarge.body, "Request body too large to be processed.");
  // HEAD is refused even on a path that GET answers. The last argument keeps receive from waiting
  // for a body.
  HttpReply head = raw("HEAD / HTTP/1.1\r\n" + h + "\r\n", true);
  EXPECT_EQ(head.status, 405);
}

TEST_F(HttpServer, UncleanPathsRedirectToTheCleanedPathOnThisServer) {
  struct Case {
    std::string target, location;
  };
  // Cleaning drops empty segments and a trailing slash and keeps the query. A Location that began
  // with two slashes would send a browser to another host, so //evil.example/x must come back with
  // one. Escapes stay escaped: %2F does not become a separator, and %0D%0A does not become a line
  // break that could start a new header. The last row pins that a segment of one dash is written
  // as two.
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
    // Would be non-empty if the encoded line break in the Set-Cookie row had been decoded into the
    // Location header.
    EXPECT_TRUE(reply.all("Set-Cookie").empty()) << c.target;
  }
}

TEST_F(HttpServer, QuitFailsItsOwnRequestOnlyAndIsLoggedAsARequestNotAnError) {
  // The output so far, including that of earlier tests; its length marks where this test's records
  // begin.
  std::string before = process_->out();
  EXPECT_EQ(get("/quit").status, 500);
  // Shows that the process still serves after /quit.
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  // Each request has its own connection thread, so their records may come in either order.
  process_->outOnceItHolds("Status: 500", before.size());
  // Waiting for both statuses makes sure that both records are there before the checks. The cut at
  // before.size() keeps records of earlier tests from satisfying or breaking them.
  std::string after = process_->outOnceItHolds("Status: 200 OK", before.size()).substr(before.size());
  EXPECT_EQ(after.find("[Error]"), std::string::npos) << after;
  // The match spans the lines of one record, which ties the 500 to /quit. Accept is empty because
  // get sends no such header.
  EXPECT_NE(after.find("GET /quit\n  Accept: \n  Status: 500 Internal Server Error"), std::string::npos) << after;
  EXPECT_NE(after.find("Status: 200 OK"), std::string::npos) << after;
  EXPECT_EQ(after.find("_ping"), std::string::npos);
}

TEST_F(HttpServer, IdleKeepAliveConnectionsDoNotStarveANewOne) {
  // The vector owns the connections and keeps them open until the test ends.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    // A finished request first makes the connection an idle keep-alive one, not one that never
    // spoke.
    EXPECT_EQ(idle.back()->get("/static-content/syntax-highlight.css").status, 200);
  }
  // This is the twenty-first open connection. With a fixed set of twenty or fewer workers, each
  // held by an idle connection, it would wait.
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  // A second request on the same sockets shows that the server had not closed the idle ones to
  // make room.
  for (auto& connection : idle) EXPECT_EQ(connection->get("/static-content/hilitra.js").status, 200);
}

TEST_F(HttpServer, PingIsAnsweredAndNeverLogged) {
  std::string before = process_->out();
  EXPECT_EQ(get("/_ping").status, 200);
  // A request that is logged, sent after the ping. Waiting for its record matters: without it the
  // ping could seem absent merely because nothing had been written yet.
  EXPECT_EQ(get("/static-content/kelvora.css").status, 200);
  std::string after = process_->outOnceItHolds("kelvora.css", before.size()).substr(before.size());
  EXPECT_EQ(after.find("_ping"), std::string::npos) << after;
}

TEST_F(HttpServer, FileRoutesAnswerJsonWithVary) {
  struct Case {
    std::string target;
    std::string contains;
  };
  // A lookup that finds nothing still answers 200, with the reason in a JSON error field; the 500
  // cases are listed further down. Swapping the sides of a comparison turns the addition of
  // /link.txt into a deletion. File paths may come as separate segments or with %2F, and both
  // spellings must reach the same file. A revision given as %40 is decoded and shown as @.
  const Case cases[] = {
      {"/commit/" + head_, "\"key\":\"" + head_ + "\""},
      {"/ask_commit/" + head_, "[{\"kind\":\"addition\""},
      {"/ask_commit_tree/" + head_, "\"children\":[{"},
      {"/commit_list/1/" + head_, "\"key\":\"" + head_ + "\""},
      {"/commit_list/0/not-a-commit", "[]"},
      {"/branches_list", "{\"name\":\"local\",\"branches\":[{\"name\":\"master\",\"key\":\"" + head_ + "\"}]}"},
      {"/commit/" + std::string(40, '0'), "{\"error\":"},
      {"/compare_branches/master/master", "{\"error\":\"Source is identical to destination\"}"},
      {"/compare_branches/__WORKING_DIR__/__WORKING_DIR__", "{\"error\":\"Source is identical to destination\"}"},
      {"/compare_branches/master/" + head_, "\"message\":\"Comparing master and " + head_ + "\""},
      {"/compare_branches/master/__WORKING_DIR__", "{\"kind\":\"addition\",\"name\":\"/link.txt\""},
      {"/compare_branches/__WORKING_DIR__/master", "{\"kind\":\"deletion\",\"name\":\"/link.txt\""},
      {"/blame/" + head_ + "/src/main.c", "\"filename\""},
      {"/blame/" + head_ + "/src%2Fmain.c", "\"ranges\""},
      {"/blame/" + head_, "{\"error\":\"Can't find file () in commit(" + head_ + ")\"}"},
      {"/blame/Working%20directory/README", "{\"error\":\"Can't find commit (Working directory)\"}"},
      {"/blame/__WORKING_DIR__/README", "{\"error\":\"Can't find commit (__WORKING_DIR__)\"}"},
      {"/ask_commit/Working%20directory", "{\"error\":\"Error can't find commit\"}"},
      {"/ask_commit/__WORKING_DIR__", "{\"error\":\"Error can't find commit\"}"},
      {"/compare_branches/master/nonexistent", "{\"error\":\"Can't resolve revision: nonexistent\"}"},
      {"/compare_branches/nonexistent/master", "{\"error\":\"Can't resolve revision: nonexistent\"}"},
      {"/compare_branches/__WORKING_DIR__/nonexistent", "{\"error\":\"Can't resolve revision: nonexistent\"}"},
      {"/compare_branches/nonexistent/__WORKING_DIR__", "{\"error\":\"Can't resolve revision: nonexistent\"}"},
      {"/compare_branches/HEAD/__WORKING_DIR__", "{\"kind\":\"addition\",\"name\":\"/link.txt\""},
      {"/compare_branches/%40/" + head_, "\"message\":\"Comparing @ and " + head_ + "\""},
      {"/compare_branches/refs%2Fheads%2Fmaster/HEAD", "\"message\":\"Comparing refs/heads/master and HEAD\""},
      {"/compare_branches/HEAD~1/HEAD", "{\"error\":\"Can't resolve revision: HEAD~1\"}"},
      {"/ask_parent/__WORKING_DIR__/src/main.c", "\"data\":\"int main() { return 0; }\\n\""},
      {"/ask_parent/" + head_ + "/README", "\"data\":\"read me\\n\""},
      {"/compare_files/__WORKING_DIR__/src%2Fmain.c/__WORKING_DIR__/src/main.c", "\"diff\":[]"},
      {"/compare_files/master/README/" + head_ + "/src/main.c", "\"data_orig\":\"read me\\n\""},
  };
  for (const Case& c : cases) {
    HttpReply reply = get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8") << c.target;
    EXPECT_EQ(reply.all("Vary"), std::vector<std::string>{kVary}) << c.target;
    // The table holds just a telling piece of each body, so the whole body is printed on failure.
    EXPECT_NE(reply.body.find(c.contains), std::string::npos) << c.target << "\n" << reply.body;
  }
  HttpReply start = get("/initial_info.js");
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(start.all("Vary"), std::vector<std::string>{kVary});
  // The reply is a script that assigns the state and then passes it on, so its start and its end
  // are checked and the data between them is left open.
  EXPECT_TRUE(start.body.starts_with("var first_state = {\"message\":\"Working directory\"")) << start.body;
  EXPECT_TRUE(start.body.ends_with(";\nProject.state.start_commit( first_state );\n")) << start.body;
  HttpReply externs = get("/kelvora.extern.js");
  EXPECT_EQ(externs.status, 200);
  EXPECT_EQ(externs.header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(externs.body, get("/kelvora.extern.js").body);
  // Malformed parameters fail the request. Forty zeros are well formed and got 200 with an error
  // above, while head_ without its first character is one short and gets 500. With a count of 0
  // the key not-a-commit gave an empty list; 2147483648, one more than a signed 32-bit integer
  // holds, must fail and not wrap round.
  for (std::string bad : std::vector<std::string>{"/blame/abc/README", "/ask_parent/__working_dir__/README",
                          "/commit/" + head_.substr(1), "/ask_commit_tree/HEAD",
                          "/commit_list/1/" + std::string(39, 'g') + "x", "/commit_list/2147483648/not-a-commit"}) {
    HttpReply reply = get(bad);
    EXPECT_EQ(reply.status, 500) << bad;
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8") << bad;
    // The reason, as text: escaped so that no byte of it is markup.
    EXPECT_FALSE(reply.body.empty()) << bad;
    EXPECT_EQ(reply.body.find_first_of("<>\"'"), std::string::npos) << bad << ": " << reply.body;
    EXPECT_EQ(reply.all("Vary").size(), 1u) << bad;
  }
}

// No request reads a file outside the working copy, however it spells the path.
TEST_F(HttpServer, NoRequestReadsOutsideTheWorkingCopy) {
  // The way from the repository to the canary file, which climbs out through .. segments.
  std::string relative = std::filesystem::relative(canary_->path() / "canary.txt", repo_->dir()).string();
  std::string encoded;
  // Turns ../a/canary.txt into ..%2Fa%2Fcanary.txt, so that the path arrives as one segment and
  // its dots are not segments of the address.
  for (char c : relative) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  std::string absolute;
  // The leading slash is encoded as well, so /tmp/a becomes %2Ftmp%2Fa and the path is still
  // absolute once decoded. Appending an absolute path with std::filesystem replaces the base
  // directory, which is what these targets try.
  for (char c : canary_->path().string() + "/canary.txt") absolute += c == '/' ? std::string("%2F") : std::string(1, c);
  // The canary is sought through relative, encoded and absolute paths and through the link, on
  // either side of a comparison, and also as a revision, a blamed file and a static file.
  const std::string targets[] = {
      "/ask_parent/__WORKING_DIR__/" + relative,
      "/ask_parent/__WORKING_DIR__/" + encoded,
      "/ask_parent/__WORKING_DIR__/" + absolute,
      "/ask_parent/__WORKING_DIR__/link.txt",
      "/compare_files/__WORKING_DIR__/" + encoded + "/__WORKING_DIR__/README",
      "/compare_files/__WORKING_DIR__/README/__WORKING_DIR__/" + relative,
      "/compare_files/__WORKING_DIR__/" + absolute + "/__WORKING_DIR__/README",
      "/compare_files/__WORKING_DIR__/link.txt/__WORKING_DIR__/README",
      "/compare_branches/..%2F..%2F..%2F..%2F" + encoded + "/__WORKING_DIR__",
      "/blame/" + head_ + "/" + relative,
      "/static-content/..%2F..%2F" + encoded,
  };
  for (const std::string& target : targets) {
    HttpReply reply = get(target);
    // The status is left open: a refusal, an error or a redirect will do, as long as the canary's
    // text is not in the body.
    EXPECT_EQ(reply.body.find(kCanary), std::string::npos) << target;
  }
  // A reference file outside the repository naming a real commit: were it
  // read, the comparison would succeed.
  std::ofstream(canary_->path() / "ref") << head_ << "\n";
  std::string refPath;
  // Counted from refs/remotes/x, so that x/ followed by this path, appended to refs/remotes, leads
  // to the outside file. The loop below tries it with and without the x.
  for (char c : std::filesystem::relative(canary_->path() / "ref", repo_->gitDir() / "refs/remotes/x").string())
    refPath += c == '/' ? std::string("%2F") : std::string(1, c);
  for (std::string side : {"x%2F" + refPath, refPath}) {
    HttpReply reply = get("/compare_branches/" + side + "/master");
    // A comparison that succeeds carries a message starting with Comparing, as
    // FileRoutesAnswerJsonWithVary shows for master and head_.
    EXPECT_EQ(reply.body.find("\"message\":\"Comparing"), std::string::npos) << side << " " << reply.body;
  }
}


// Any local user can connect: only a request with the token in its header
// or in this port's cookie is answered, whatever it asks for.
TEST_F(HttpServer, EveryRouteWantsTheToken) {
  // Unknown paths and paths that need cleaning are in the list too, since the token is asked for
  // before the server tells whether a path exists. No target may hold a query, because ?token= is
  // appended to each below.
  const std::string targets[] = {
      "/", "/static-content/kelvora.js", "/static-content/composed.js", "/static-content/hilitra.js",
      "/static-content/third_party.js", "/static-content/favicon.ico", "/static-content/kelvora.css",
      "/static-content/syntax-highlight.css", "/favicon.ico", "/initial_info.js", "/kelvora.extern.js", "/_ping",
      "/quit", "/branches_list", "/commit/" + head_, "/ask_commit/" + head_, "/ask_commit_tree/" + head_,
      "/commit_list/1/" + head_, "/compare_branches/master/__WORKING_DIR__", "/blame/" + head_ + "/README",
      "/ask_parent/__WORKING_DIR__/README", "/ask_parent/__WORKING_DIR__/.git%2Fconfig",
      "/compare_files/master/README/__WORKING_DIR__/README", "/nowhere", "/branches_list/", "//evil.example/x"};
  std::string wrong(kTestToken);
  // Changes the last character alone, and to y when it is already x, so the wrong token always
  // differs while keeping its length and the rest of its text.
  wrong.back() = wrong.back() == 'x' ? 'y' : 'x';
  // Browsers send a host's cookies to all of its ports, so the port is part of the name to keep
  // servers on one machine apart.
  const std::string cookie = "kelvora-" + std::to_string(port_) + "=";
  const std::string otherPort = "kelvora-" + std::to_string(port_ + 1) + "=";
  struct Way {
    std::string name, headers;
  };
  const Way refused[] = {
      {"no token", ""},
      {"a wrong token", tokenLine(wrong)},
      {"a wrong cookie", "Cookie: " + cookie + wrong + "\r\n"},
      {"another port's cookie", "Cookie: " + otherPort + std::string(kTestToken) + "\r\n"},
      {"the token as another cookie's value", "Cookie: kelvora=" + std::string(kTestToken) + "\r\n"},
      {"an empty token", "X-Kelvora-Token: \r\n"},
  };
  for (const std::string& target : targets) {
    // The status with the right token is the yardstick, for example 404 for /nowhere and 500 for
    // /quit. It must not be 403 itself, or the refusals below would prove nothing.
    int allowed = get(target).status;
    EXPECT_NE(allowed, 403) << target;
    for (const Way& way : refused) {
      HttpReply reply = RawConnection(port_, "").get(target, way.headers);
      EXPECT_EQ(reply.status, 403) << target << " with " << way.name;
      EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << target << " with " << way.name;
      EXPECT_NE(reply.body.find("Open the address that kelvora printed on standard error at start: http://127.0.0.1:" +
                                std::to_string(port_) + "/?token=...\n"),
                std::string::npos)
          << target << " with " << way.name;
      EXPECT_NE(reply.body.find("X-Kelvora-Token header"), std::string::npos) << target << " with " << way.name;
      // The hint shows the address with dots in place of the token, so a refused client does not
      // learn it.
      EXPECT_EQ(reply.body.find(kTestToken), std::string::npos) << target;
      EXPECT_TRUE(reply.all("Set-Cookie").empty()) << target;
    }
    // The wanted cookie comes second, so the server has to look past the first one. The result
    // must equal that of the token header.
    HttpReply withCookie = RawConnection(port_, "").get(target, "Cookie: a=b; " + cookie + std::string(kTestToken) + "\r\n");
    EXPECT_EQ(withCookie.status, allowed) << target;
    // A token in the address that is not this server's is refused, whatever the cookie.
    HttpReply wrongInAddress = get(target + "?token=" + wrong);
    // get also sends the right token in its header, so the wrong one in the address is enough for
    // a refusal.
    EXPECT_EQ(wrongInAddress.status, 403) << target;
  }
}

TEST_F(HttpServer, TheOpenedAddressLeavesTheTokenInACookieOfThisPortOnly) {
  const std::string token(kTestToken);
  const std::string cookie = "kelvora-" + std::to_string(port_) + "=" + token;
  // The location is the Location header for a 301 and the target of the refresh for a 200.
  struct Case {
    std::string target;
    int status;
    std::string location;
  };
  // The opened address is answered with a page that forwards to its path:
  // a navigation of this server's own page, which carries the new cookie.
  const Case cases[] = {
      {"/?token=" + token, 200, "/"},
      {"/commit/" + head_ + "?a=1&token=" + token + "&b=2", 200, "/commit/" + head_},
      {"/--?token=" + token, 200, "/--"},
      // The cleaning redirect keeps the query; the token goes at the cleaned path.
      {"//evil.example/x?token=" + token, 301, "/evil.example/x?token=" + token},
  };
  std::string before = process_->out();
  for (const Case& c : cases) {
    // Sent without a token line or cookie, so the token in the address is the sole proof.
    HttpReply reply = RawConnection(port_, "").get(c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    if (c.status == 301) {
      EXPECT_EQ(reply.header("Location"), c.location) << c.target;
      EXPECT_EQ(reply.body, "Redirecting") << c.target;
      continue;
    }
    EXPECT_EQ(reply.header("Location"), "") << c.target;
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8") << c.target;
    // The forward goes to the path alone: a=1 and b=2 are dropped along with the token.
    EXPECT_NE(reply.body.find("<meta http-equiv=\"refresh\" content=\"0;url=" + c.location + "\">"), std::string::npos)
        << c.target << " " << reply.body;
    EXPECT_EQ(reply.body.find(token), std::string::npos) << c.target;
    // The whole header is compared. HttpOnly hides the cookie from scripts, and SameSite=Strict
    // keeps browsers from sending it with requests that other sites start.
    EXPECT_EQ(reply.all("Set-Cookie"), std::vector<std::string>{cookie + "; HttpOnly; SameSite=Strict; Path=/"})
        << c.target;
    // A cache must not keep a reply that sets the token.
    EXPECT_EQ(reply.header("Cache-Control"), "no-store") << c.target;
  }
  // The cookie set above is now enough without a header, for the page and for the ping that the
  // page refers to.
  HttpReply page = RawConnection(port_, "").get("/", "Cookie: " + cookie + "\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("/_ping"), std::string::npos);
  EXPECT_EQ(RawConnection(port_, "").get("/_ping", "Cookie: " + cookie + "\r\n").status, 200);
  // The request log names the requests, never the token.
  std::string after = process_->outOnceItHolds("Status: 301", before.size()).substr(before.size());
  // An asterisk stands in for the token's value, and the other parameters stay readable in the
  // log.
  EXPECT_NE(after.find("GET /?token=*\n"), std::string::npos) << after;
  EXPECT_NE(after.find("?a=1&token=*&b=2\n"), std::string::npos) << after;
  EXPECT_EQ(after.find(token), std::string::npos) << after;
}

TEST_F(HttpServer, EveryReplySaysNoSniff) {
  const std::string h = host();
  // The requests reach the different places where a reply is made: routes, redirect, forwarding
  // page, refusals, a failed request, and errors found while reading the request. HTTP/7.3
  // accounts for the 400. The run of kMaxRequestLine letters makes the request line longer than
  // that limit and gives the 414.
  const std::string requests[] = {
      "GET / HTTP/1.1\r\n" + h + "\r\n",
      "GET /static-content/kelvora.js HTTP/1.1\r\n" + h + "\r\n",
      "GET /initial_info.js HTTP/1.1\r\n" + h + "\r\n",
      "GET /branches_list HTTP/1.1\r\n" + h + "\r\n",
      "GET /_ping HTTP/1.1\r\n" + h + "\r\n",
      "GET /nowhere HTTP/1.1\r\n" + h + "\r\n",
      "GET /branches_list/ HTTP/1.1\r\n" + h + "\r\n",
      "GET /?token=" + std::string(kTestToken) + " HTTP/1.1\r\n" + h + "\r\n",
      "POST / HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n",
      "GET / HTTP/1.1\r\n" + h + "Content-Length: 2097153\r\n\r\n",
      "GET /quit HTTP/1.1\r\n" + h + "\r\n",
      "GET / HTTP/1.1\r\nHost: evil.example\r\n" + tokenLine() + "\r\n",
      "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n",
      "GET / HTTP/7.3\r\n" + h + "\r\n",
      "GET /" + std::string(web::kMaxRequestLine, 'a') + " HTTP/1.1\r\n" + h + "\r\n",
  };
  std::set<int> statuses;
  for (const std::string& request : requests) {
    HttpReply reply = raw(request);
    statuses.insert(reply.status);
    // Cut to 60 characters because one request is longer than the request line limit.
    EXPECT_EQ(reply.all("X-Content-Type-Options"), std::vector<std::string>{"nosniff"}) << request.substr(0, 60);
  }
  // Makes sure that the requests really hit all nine statuses. If the overlong line were answered
  // with 404, for example, the header check would still pass, but 414 would be missing here.
  EXPECT_EQ(statuses, (std::set<int>{200, 301, 400, 403, 404, 405, 413, 414, 500}));
}

}  // namespace
}  // namespace kelvora::testing
