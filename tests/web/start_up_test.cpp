// Start-up as the user meets it: exit statuses, messages, the port, the
// development folder, the icon and the keep-alive watcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fixture_repo.h"
#include "web/application.h"
#include "web/command_line.h"
#include "web/embedded_files.h"
#include "web/kelvora_process.h"
#include "web/launcher.h"
#include "web/static_files.h"

namespace kelvora::testing {
namespace {

// Each test gets its own repository with one commit, the least in which a start has something to
// show.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("a.txt", "a\n");
    repo_.commit("one");
  }
  FixtureRepo repo_;
};

TEST_F(StartUp, HelpPrintsTheUsageAndExitsBeforeAnythingElse) {
  TempDir outside;
  // The second set shortens the option and adds a port that would be refused elsewhere, and both
  // run outside a repository: help has to win over all of these.
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--help"}, {"--he", "--port=abc"}}) {
    KelvoraProcess run(outside.path(), arguments);
    EXPECT_EQ(run.exitStatus(), 0);
    EXPECT_EQ(run.out(), web::usageText() + "\n");
    EXPECT_FALSE(run.browserCalled());
  }
}

TEST_F(StartUp, OutsideAnyRepositoryOneMessageAndStatusOne) {
  TempDir outside;
  // The port is wrong too, but goes unmentioned: the search for a repository comes before the port
  // is looked at. This message goes to standard output, unlike the port errors.
  KelvoraProcess run(outside.path(), {"--port=abc"});
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_EQ(run.out(), "Error : no git repository found\n");
  EXPECT_FALSE(run.browserCalled());
}

TEST_F(StartUp, PortOutsideOneTo65535StopsWithStatusOne) {
  // 0 and 65536 are the nearest values outside the range on either side.
  for (std::string port : {"abc", "0", "70000", "-1", "65536"}) {
    KelvoraProcess run(repo_.dir(), {"-p", port});
    EXPECT_EQ(run.exitStatus(), 1) << port;
    EXPECT_EQ(run.out(), "") << port;
    EXPECT_NE(run.err().find("port"), std::string::npos) << port;
    EXPECT_FALSE(run.browserCalled()) << port;
  }
}

TEST_F(StartUp, GivenPortInALiteralFormIsTheListeningPort) {
  // A port the system just handed out is very likely free again.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so the kernel assigns one, and getsockname tells which. The probe has
  // to be closed before the program starts, or it would hold the very port the program is given.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  int port = ntohs(address.sin_port);
  ::close(probe);
  char hex[32];
  // Spaces, parentheses and hexadecimal all at once: 8080 would be written "( 0x1f90 )". The
  // longest form, "( 0xffff )", is 10 characters and fits the buffer easily.
  std::snprintf(hex, sizeof hex, "( 0x%x )", port);
  KelvoraProcess run(repo_.dir(), {"-q", std::string("--port=") + hex});
  EXPECT_EQ(run.waitForPort(), port) << run.err();
}

TEST_F(StartUp, PortInUseStopsWithStatusOneAndNoBrowser) {
  // Stays open and listening until after the checks, so the port is certainly in use throughout
  // the run.
  int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
  KelvoraProcess run(repo_.dir(), {"-p", std::to_string(ntohs(address.sin_port))});
  EXPECT_EQ(run.exitStatus(), 1);
  EXPECT_NE(run.err().find("cannot listen"), std::string::npos) << run.err();
  EXPECT_FALSE(run.browserCalled());
  ::close(taken);
}

// Without a token from the environment each run makes its own, and the
// opened address is the only way in for a browser.
TEST_F(StartUp, WithoutAGivenTokenEachRunMakesItsOwn) {
  // The last argument is the token handed over through the environment; with none given, the
  // program has to make one.
  KelvoraProcess first(repo_.dir(), {"-q"}, std::nullopt, std::nullopt);
  KelvoraProcess second(repo_.dir(), {"-q"}, std::nullopt, std::nullopt);
  // Both processes run at the same time, which the later checks need: the first one's cookie and
  // token are tried on the second.
  std::optional<int> port = first.waitForPort(), otherPort = second.waitForPort();
  ASSERT_TRUE(port && otherPort) << first.err() << second.err();
  const std::string token = first.token();
  EXPECT_EQ(token.size(), 43u) << first.url();
  // All of these characters can stand in an address and in a cookie without escaping.
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
      << token;
  EXPECT_NE(second.token(), token);
  EXPECT_EQ(RawConnection(*port).get("/").status, 403);  // the test token is not this run's
  // An empty token makes the connection send none of its own, so the one in the address is what
  // opens the page, and the answer hands it back as a cookie for later requests.
  HttpReply opened = RawConnection(*port, "").get("/?token=" + token);
  EXPECT_EQ(opened.status, 200);
  std::string cookie = opened.header("Set-Cookie");
  // Keeps the name and value and drops the attributes, which is what a browser sends back.
  cookie = cookie.substr(0, cookie.find(';'));
  // The port is part of the name because browsers share cookies between all ports of a host; two
  // runs with one name would overwrite each other's.
  EXPECT_EQ(cookie, "kelvora-" + std::to_string(*port) + "=" + token);
  EXPECT_EQ(RawConnection(*port, "").get("/", "Cookie: " + cookie + "\r\n").status, 200);
  EXPECT_EQ(RawConnection(*otherPort, "").get("/", "Cookie: " + cookie + "\r\n").status, 403);
  EXPECT_EQ(RawConnection(*otherPort, token).get("/").status, 403);
}

TEST_F(StartUp, AGivenTokenThatCannotStandInAnAddressStopsWithStatusOne) {
  // A space breaks an address, ";" ends a cookie's value and "=" separates its name; the last is a
  // word with a letter outside ASCII, given as its two UTF-8 bytes.
  for (std::string token : {"with space", "a;b", "a=b", "caf\xc3\xa9"}) {
    KelvoraProcess run(repo_.dir(), {"-q"}, std::nullopt, token);
    EXPECT_EQ(run.exitStatus(), 1) << token;
    EXPECT_EQ(run.err(), "kelvora: KELVORA_TOKEN may hold only letters, digits and \"-_.~\"\n") << token;
    EXPECT_EQ(run.out(), "") << token;
    EXPECT_FALSE(run.browserCalled()) << token;
  }
}

TEST_F(StartUp, QuietLogsNoRequestButStillLogsFailures) {
  KelvoraProcess run(repo_.dir(), {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port);
  RawConnection connection(*port);
  EXPECT_EQ(connection.get("/static-content/kelvora.css").status, 200);
  // Answered with a failure like the next request, yet only that one may appear in the log.
  EXPECT_EQ(connection.get("/quit").status, 500);
  EXPECT_EQ(connection.get("/commit/not-a-name").status, 500);
  // The log is written by another process, so the test waits for the last request's line. The
  // requests went over one connection in turn, so a line for an earlier one would be there by
  // then.
  std::string out = run.outOnceItHolds("/commit/not-a-name");
  EXPECT_EQ(out.find("Status:"), std::string::npos) << out;
  // A page that is reloaded or closed asks to quit: nothing to report.
  EXPECT_EQ(out.find("/quit"), std::string::npos) << out;
  EXPECT_NE(out.find("[Error] GET /commit/not-a-name"), std::string::npos) << out;
}

TEST_F(StartUp, DevelopmentFolderFilesReplaceTheirEmbeddedCopiesOneByOne) {
  TempDir dev;
  std::filesystem::create_directory(dev.path() / "kelvora.js");  // a folder: not a file
  ::mkfifo((dev.path() / "hilitra.js").c_str(), 0644);            // never opened for a blocking read
  // A link to a device that never ends: reading it like a file would not finish. The name has to
  // fall back to its embedded copy, like the folder and the FIFO above.
  std::filesystem::create_symlink("/dev/zero", dev.path() / "third_party.js");
  {
    // Each stream is a temporary closed at the end of its statement, so the files are complete
    // before the program starts.
    std::ofstream(dev.path() / "kelvora.css") << "body{}";
    std::ofstream(dev.path() / "syntax-highlight.css");  // empty
    // Not valid UTF-8 and without a head element: the page has to pass the bytes through unchanged
    // and still find a place for its script.
    std::ofstream(dev.path() / "base_page.html", std::ios::binary) << "<html>\xff no head";
    std::ofstream(dev.path() / "favicon.ico") << "dev icon";
  }
  KelvoraProcess run(repo_.dir(), {"-q", "-d", dev.path().string() + "/"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port);
  RawConnection connection(*port);
  struct Case {
    std::string target, body, type;
  };
  // The empty stylesheet counts as a replacement and is served empty. composed.js has no file in
  // the folder and stays embedded, as do the three names that are not regular files.
  const Case cases[] = {
      {"/static-content/kelvora.css", "body{}", "text/css; charset=utf-8"},
      {"/static-content/syntax-highlight.css", "", "text/css; charset=utf-8"},
      {"/static-content/favicon.ico", "dev icon", "text/plain; charset=utf-8"},
      {"/static-content/kelvora.js", std::string(web::embeddedFile("kelvora.js")), "text/javascript; charset=utf-8"},
      {"/static-content/hilitra.js", std::string(web::embeddedFile("hilitra.js")), "text/javascript; charset=utf-8"},
      {"/static-content/third_party.js", std::string(web::embeddedFile("third_party.js")),
       "text/javascript; charset=utf-8"},
      {"/static-content/composed.js", std::string(web::embeddedFile("composed.js")),
       "text/javascript; charset=utf-8"},
  };
  for (const Case& c : cases) {
    HttpReply reply = connection.get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    EXPECT_EQ(reply.header("Content-Type"), c.type) << c.target;
  }
  HttpReply page = connection.get("/");
  // With no head to put it in, the script goes in front of everything and the template follows
  // untouched.
  EXPECT_TRUE(page.body.starts_with("<script>")) << page.body;
  EXPECT_TRUE(page.body.ends_with("<html>\xff no head"));
  {
    // Changed while the program runs: the next request must show the edit, and after the removal
    // the embedded copy again, so nothing read earlier may be kept.
    std::ofstream(dev.path() / "kelvora.css") << "edited";
  }
  EXPECT_EQ(connection.get("/static-content/kelvora.css").body, "edited");
  std::filesystem::remove(dev.path() / "kelvora.css");
  EXPECT_EQ(connection.get("/static-content/kelvora.css").body, std::string(web::embeddedFile("kelvora.css")));
}

// The browser's own icon request reads the working copy's config/favicon.ico
// like every working-copy file, and answers the embedded icon otherwise.
TEST_F(StartUp, IconIsTheWorkingCopysRegularFileElseTheEmbeddedOne) {
  const std::string embedded(web::embeddedFile("favicon.ico"));
  // With an empty embedded icon the fallback checks below could pass without an icon being served.
  ASSERT_FALSE(embedded.empty());
  TempDir outside;
  std::filesystem::create_directory(outside.path() / "config");
  // Known text outside the repository; if a link were followed, it would turn up in a reply.
  std::ofstream(outside.path() / "config/favicon.ico") << "CANARY outside";
  // A decoy: the program is started in sub, but the icon belongs to the working copy's top folder,
  // so this one must not be served.
  repo_.write("sub/config/favicon.ico", "start folder's icon");
  const std::filesystem::path config = repo_.dir() / "config", icon = config / "favicon.ico";
  KelvoraProcess run(repo_.dir() / "sub", {"-q"});
  std::optional<int> port = run.waitForPort();
  ASSERT_TRUE(port) << run.err();
  RawConnection connection(*port);
  // Asks for the icon again and checks what holds in all cases, found or not; the caller compares
  // the body. One running process answers every stage, so each change on disk has to be noticed.
  auto served = [&] {
    HttpReply reply = connection.get("/favicon.ico");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "image/x-icon");
    EXPECT_EQ(reply.all("Vary").size(), 1u);
    return reply.body;
  };
  EXPECT_EQ(served(), embedded) << "no config folder";
  std::filesystem::create_directory(config);
  EXPECT_EQ(served(), embedded) << "no icon file";
  std::filesystem::create_symlink(outside.path() / "config/favicon.ico", icon);
  EXPECT_EQ(served(), embedded) << "icon symlinked out";
  // Each stage clears the name before the next takes it, since neither a FIFO nor a folder can be
  // made over an existing entry.
  std::filesystem::remove(icon);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here; that a
  // reply arrives at all is half of the check.
  ASSERT_EQ(::mkfifo(icon.c_str(), 0644), 0);
  EXPECT_EQ(served(), embedded) << "FIFO";
  std::filesystem::remove(icon);
  std::filesystem::create_directory(icon);
  EXPECT_EQ(served(), embedded) << "folder";
  std::filesystem::remove(icon);
  std::ofstream(icon) << "icon bytes";
  EXPECT_EQ(served(), "icon bytes");
  // Stretches the good icon with zero bytes to one past the limit, so size is the only thing wrong
  // with it.
  std::filesystem::resize_file(icon, web::kMaxServedFileSize + 1);
  EXPECT_EQ(served(), embedded) << "too large";
  std::filesystem::remove_all(config);
  // Here the icon itself is a regular file and the link is its parent, so checking the last part
  // of the path alone would let it out.
  std::filesystem::create_directory_symlink(outside.path() / "config", config);
  EXPECT_EQ(served(), embedded) << "config folder symlinked out";
}

TEST_F(StartUp, StartModeChoosesTheStartStateScript) {
  repo_.write("src/b.c", "b\n");
  repo_.commit("two");
  // HEAD~1 is the first commit, so the comparison case has two ends that differ by src/b.c.
  repo_.git("branch side HEAD~1");
  struct Case {
    std::filesystem::path cwd;
    std::vector<std::string> arguments;
    std::string call;
  };
  // The folder argument ends in the same call as no argument at all, and the blame path is tidied
  // before it is looked up.
  const Case cases[] = {
      {repo_.dir() / "src", {}, "Project.state.start_commit( first_state );\n"},
      {repo_.dir() / "src", {"b.c"}, "Project.state.start_file( first_state );"},
      {repo_.dir(), {"blame", "./src/../src/b.c"}, "Project.state.start_blame( first_state );"},
      {repo_.dir(), {"compare", "side", "master"}, "Project.state.start_comparison( first_state, \"side\", \"master\" );\n"},
      {repo_.dir(), {"src"}, "Project.state.start_commit( first_state );\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "-q");
    KelvoraProcess run(c.cwd, arguments);
    std::optional<int> port = run.waitForPort();
    ASSERT_TRUE(port) << run.err();
    RawConnection connection(*port);
    HttpReply script = connection.get("/initial_info.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_TRUE(script.body.ends_with(c.call)) << script.body.substr(0, 200);
    // The size is tested first because one case has no arguments and its first element may not be
    // read.
    if (c.arguments.size() >= 1 && c.arguments[0] != "src") {
      EXPECT_EQ(script.body.find("alert("), std::string::npos) << script.body.substr(0, 200);
    }
  }
}

TEST_F(StartUp, IgnoreFileThatIsAFifoDoesNotHoldUpStartUp) {
  // A plain read of this file would wait for a writer that never comes, and the port would not be
  // announced.
  ASSERT_EQ(::mkfifo((repo_.dir() / ".gitignore").c_str(), 0644), 0);
  KelvoraProcess run(repo_.dir(), {"-q"});
  EXPECT_TRUE(run.waitForPort()) << run.err();
}

// A launcher with a 1 s watch, in a forked child; the child's port comes back through a pipe.
class WatchedChild {
 public:
  // Forks a server and returns once the parent knows its port. Port 0 lets the system choose; a
  // given port is the one to bind. `port()` is 0 when the child could not get that far, so tests
  // check it before connecting.
  explicit WatchedChild(FixtureRepo& repo, int port = 0) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    // Text still in the buffer would be copied by the fork and could be printed twice.
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(fds[0]);
      ::setenv("BROWSER", "/bin/true", 1);
      web::Launcher launcher(web::LaunchTimes{std::chrono::milliseconds(1000), std::chrono::milliseconds(500)});
      // `_Exit` leaves without running destructors or exit handlers, which belong to the test
      // program in the parent. The different statuses tell a failed bind from a failed write.
      if (!launcher.bind(port)) std::_Exit(3);
      port = launcher.port();
      // Sent after the bind, so a port the parent receives is one the child really holds.
      if (::write(fds[1], &port, sizeof port) != sizeof port) std::_Exit(4);
      web::Kelvora app{web::FrameConfig{port, ".", std::string(kTestToken)}, std::nullopt, std::make_unique<git::Git>(repo.gitDir().string()),
                       repo.dir().string(), web::DiffWorking{}, {}};
      web::FrameLog log(stdout);
      web::WebFrame frame(app, log);
      // The child has to end inside this call; coming back would send it on through the parent's
      // half of the constructor and into the tests.
      launcher.serve(frame, log, false);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so if the child dies before writing, this read sees
    // the end of the pipe instead of blocking, and the port becomes 0.
    if (::read(fds[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(fds[0]);
  }
  ~WatchedChild() {
    // Once the child has been collected its process id may belong to another process, so it must
    // not be signalled again.
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  // The exit status when the child ends within `limit`.
  std::optional<int> exitWithin(std::chrono::milliseconds limit) {
    // Looks every 20 ms and returns nothing if the child still runs at the limit, so it also
    // serves as a pause of that length. Once it has given a status the child is collected, and a
    // further call would find none.
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A child killed by a signal gives 128 plus its number, as shells report it: SIGKILL, 9,
        // becomes 137 and cannot pass for a clean 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  bool exited_ = false;
};

TEST_F(StartUp, WatcherEndsTheProcessWhenNoPingArrives) {
  WatchedChild child(repo_);
  ASSERT_NE(child.port(), 0);
  // The 30 s are a ceiling for slow machines; the watch itself is 1 s.
  EXPECT_EQ(child.exitWithin(std::chrono::seconds(30)), 0);
}

TEST_F(StartUp, PingsKeepTheProcessAliveUntilTheyStop) {
  WatchedChild child(repo_);
  ASSERT_NE(child.port(), 0);
  RawConnection connection(child.port());
  // Long enough for three full watches of 1 s, any of which would end the process if the pings did
  // not count.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_EQ(connection.get("/_ping").status, 200);
    // Doubles as the wait between pings, about four to a watch.
    EXPECT_FALSE(child.exitWithin(std::chrono::milliseconds(250)));
  }
  EXPECT_EQ(child.exitWithin(std::chrono::seconds(30)), 0);
}

// The port is free the moment the watcher ends the process, a client's connection still open.
TEST_F(StartUp, ARestartRightAfterTheWatcherEndedGetsTheSamePort) {
  int port = 0;
  {
    WatchedChild first(repo_);
    port = first.port();
    ASSERT_NE(port, 0);
    // Kept open past the first child's end. The server's side then closes first and its half of
    // the connection lingers on the port, a state in which a plain bind is refused.
    RawConnection open(port);
    EXPECT_EQ(open.get("/branches_list").status, 200);
    ASSERT_EQ(first.exitWithin(std::chrono::seconds(30)), 0);
    // If this child cannot bind it exits before writing, and the port reads 0 instead of the one
    // asked for.
    WatchedChild second(repo_, port);
    EXPECT_EQ(second.port(), port) << "the restart could not bind the port";
  }
}

TEST_F(StartUp, AnyRequestOfAPageKeepsTheProcessAliveButTheLeavingOne) {
  WatchedChild child(repo_);
  ASSERT_NE(child.port(), 0);
  RawConnection connection(child.port());
  // Three watch intervals of a page that asks things but never pings.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  while (std::chrono::steady_clock::now() < until) {
    // An ordinary request in place of a ping; it has to hold off the watcher just as well.
    EXPECT_EQ(connection.get("/branches_list").status, 200);
    EXPECT_FALSE(child.exitWithin(std::chrono::milliseconds(250)));
  }
  // A page that only says it leaves lets the watcher end the process.
  std::optional<int> status;
  // At most 40 looks of 250 ms, some 10 s of waiting. The leaving request comes about four times
  // per watch, so if it counted as activity the process would outlive the loop.
  for (int i = 0; i < 40 && !status; ++i) {
    try {
      // A new connection each time, because the process may be gone by now; the failure to reach
      // it is caught, and the next look collects the status.
      RawConnection leaving(child.port());
      leaving.get("/quit");
    } catch (const std::runtime_error&) {
      // Ended between two looks.
    }
    status = child.exitWithin(std::chrono::milliseconds(250));
  }
  // If the child never ended, the optional is empty and does not equal 0, so running out of looks
  // fails too.
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kelvora::testing
