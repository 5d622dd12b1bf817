// Only the owner gets in, even with the token in hand: another user's
// connections are closed before a reply byte, however many it opens; the
// token is on no command line (the browser gets a private page that
// forwards to the start address); the address is printed at every start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <vector>

#include "support/fixture_repo.h"
#include "web/kelvora_process.h"
#include "web/other_user.h"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;

class OwnerOnly : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    repo_ = new FixtureRepo();
    repo_->write("a.txt", "a\n");
    repo_->commit("one");
  }
  static void TearDownTestSuite() { delete repo_; }

  static int started(KelvoraProcess& run) {
    std::optional<int> port = run.waitForPort();
    EXPECT_TRUE(port) << run.err();
    return port.value_or(0);
  }
  static std::string request(int port) {
    return "GET /branches_list HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + tokenLine() + "\r\n";
  }

  static FixtureRepo* repo_;
};
FixtureRepo* OwnerOnly::repo_ = nullptr;

// Whether a byte of a reply came on `fd` (no wait): a closed or reset connection gave none.
bool replied(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
}

TEST_F(OwnerOnly, AnotherUsersConnectionsAreClosedBeforeAnyReplyByte) {
  if (auto why = noOtherUser()) GTEST_SKIP() << *why;
  KelvoraProcess run(repo_->dir(), {"-q"});
  const int port = started(run);
  const std::string asked = request(port);
  // The child's status: how many of its connections got a reply byte, or
  // were not closed within a few seconds (the token is the right one).
  OtherUserProcess other([port, &asked] {
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
      int fd = connectToLoopback(port);
      if (fd < 0) continue;  // refused outright: closed all the same
      ::send(fd, asked.data(), asked.size(), MSG_NOSIGNAL);
      pollfd one{fd, POLLIN, 0};
      if (::poll(&one, 1, 5000) != 1) ++failures;
      char byte;
      if (::recv(fd, &byte, 1, 0) > 0) ++failures;
      ::close(fd);
    }
    return failures;
  });
  EXPECT_EQ(other.wait(), 0);
  RawConnection owner(port);
  EXPECT_EQ(owner.get("/branches_list").status, 200);
  EXPECT_EQ(run.err().find("cannot tell which user"), std::string::npos) << run.err();
}

// The flood closes at accept, so it neither takes threads nor delays the
// owner, who is answered while it goes on.
TEST_F(OwnerOnly, ThousandsOfSlowConnectionsOfAnotherUserLeaveTheOwnerServed) {
  if (auto why = noOtherUser()) GTEST_SKIP() << *why;
  constexpr int kSlow = 3000;
  KelvoraProcess run(repo_->dir(), {"-q"});
  const int port = started(run);
  int flooding[2];
  ASSERT_EQ(::pipe(flooding), 0);
  OtherUserProcess other(
      [port, &flooding] {
        std::vector<int> slow;
        for (int i = 0; i < kSlow; ++i) {
          int fd = connectToLoopback(port);
          if (fd >= 0) slow.push_back(fd);
        }
        const std::string line = "GET / HTTP/1.1\r\n";
        for (int fd : slow) ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::write(flooding[1], "x", 1);
        int answered = 0;
        // Trickled a byte each for a while, as an attacker keeps a head open.
        for (int round = 0; round < 15; ++round) {
          for (int fd : slow) {
            if (replied(fd)) ++answered;
            ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          }
          ::usleep(200000);
        }
        for (int fd : slow) ::close(fd);
        return answered == 0 ? 0 : 1;
      },
      kSlow + 100);
  char byte;
  ASSERT_EQ(::read(flooding[0], &byte, 1), 1);
  RawConnection owner(port);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(owner.get("/branches_list").status, 200) << i;
    EXPECT_EQ(RawConnection(port).get("/static-content/kelvora.css").status, 200) << i;
  }
  EXPECT_EQ(other.wait(), 0);
  ::close(flooding[0]);
  ::close(flooding[1]);
}

// The owner's own slow connections past the cap give way to a new one: the
// cap is met before a thread is made, and the accepting thread serves none.
TEST_F(OwnerOnly, SlowConnectionsPastTheCapLeaveANewRequestServed) {
  // Half the descriptors are the cap; past it, fewer connections than the
  // other half, so that it is the cap that ends them, not a lack of descriptors.
  constexpr unsigned kHard = 200;
  KelvoraProcess run(repo_->dir(), {"-q"}, DescriptorLimits{kHard, kHard});
  const int port = started(run);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < static_cast<int>(kHard * 3 / 4); ++i) {
    slow.push_back(std::make_unique<RawConnection>(port));
    try {
      slow.back()->send("GET / HTTP/1.1\r\nX");
    } catch (const std::runtime_error&) {
      // Already ended by the cap, for a newer one.
    }
  }
  RawConnection fresh(port);
  EXPECT_EQ(fresh.get("/branches_list").status, 200);
  EXPECT_EQ(fresh.get("/static-content/kelvora.css").status, 200);
}

TEST_F(OwnerOnly, TheBrowsersCommandLineNamesAPrivatePageAndTheAddressIsPrinted) {
  TempDir scratch;
  const std::filesystem::path runtime = scratch.path() / "run";
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  KelvoraProcess run(repo_->dir(), {"-q"}, std::nullopt, std::string(kTestToken),
                     {"XDG_RUNTIME_DIR=" + runtime.string()});
  const int port = started(run);
  const std::filesystem::path page = runtime / "kelvora" / ("start-" + std::to_string(port) + ".html");
  EXPECT_EQ(run.browserArguments(), "file://" + page.string() + "\n");
  EXPECT_EQ(run.browserArguments().find(kTestToken), std::string::npos);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + std::string(kTestToken);
  EXPECT_EQ(run.url(), address);
  struct stat file {}, folder {};
  ASSERT_EQ(::stat(page.c_str(), &file), 0);
  ASSERT_EQ(::stat(page.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // On standard error at every start, -q or not; nothing else there.
  EXPECT_EQ(run.err(), "Kelvora serves this repository at " + address + "\n");
  EXPECT_EQ(run.out(), "");
  ::kill(run.pid(), SIGTERM);
  EXPECT_EQ(run.exitStatus(), 128 + SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(page));
}

// Without a runtime folder the page goes to the cache folder of the home,
// which is made private; the watcher's end removes it too.
TEST_F(OwnerOnly, WithoutARuntimeFolderThePageIsInThePrivateCacheFolder) {
  TempDir home;
  std::filesystem::create_directories(home.path() / ".cache" / "kelvora");
  std::filesystem::permissions(home.path() / ".cache" / "kelvora", std::filesystem::perms(0755));
  std::vector<std::string> environment = {"HOME=" + home.path().string(), "KELVORA_TEST_WATCH_MS=1000"};
  // A runtime folder of another user's is passed over.
  TempDir runtime;
  if (!noOtherUser()) {
    std::filesystem::create_directory(runtime.path() / "kelvora");
    ASSERT_EQ(::chown((runtime.path() / "kelvora").c_str(), kOtherUser, kOtherUser), 0);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
  } else {
    environment.push_back("XDG_RUNTIME_DIR=");
  }
  KelvoraProcess run(repo_->dir(), {}, std::nullopt, std::string(kTestToken), environment);
  const int port = started(run);
  const std::filesystem::path page = home.path() / ".cache" / "kelvora" / ("start-" + std::to_string(port) + ".html");
  EXPECT_EQ(run.forwardingPage(), page);
  struct stat folder {};
  ASSERT_EQ(::stat(page.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(run.exitStatus(), 0);
  EXPECT_FALSE(std::filesystem::exists(page));
}

}  // namespace
}  // namespace kelvora::testing
