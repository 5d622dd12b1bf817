// The connection layer on its own, with short limits, in this process.
#include "web/connection_server.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

#include "web/kelvora_process.h"
#include "web/other_user.h"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;

class ServedHere {
 public:
  explicit ServedHere(web::ConnectionLimits limits) : server_(limits) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.acceptConnections(); });
  }
  ~ServedHere() {
    server_.stopAccepting();
    serving_.join();
  }
  int port() const { return port_; }

 private:
  web::ConnectionServer server_;
  int port_ = 0;
  std::thread serving_;
};

// Each byte comes well within the read time, yet the whole head has a time of its own.
TEST(ConnectionServer, AHeadTricklingInIsRefusedOnceItsTimeIsUp) {
  ServedHere served(web::ConnectionLimits{.read = 5000ms, .head = 1500ms});
  RawConnection slow(served.port(), "");
  const auto start = std::chrono::steady_clock::now();
  slow.send("GET / HTTP/1.1\r\n");
  bool answered = false;
  for (int i = 0; i < 40 && !answered; ++i) {
    slow.send("X");
    answered = slow.readable(250ms);
  }
  ASSERT_TRUE(answered);
  const auto took = std::chrono::steady_clock::now() - start;
  HttpReply reply = slow.receive();
  EXPECT_EQ(reply.status, 408);
  EXPECT_EQ(reply.header("Connection"), "close");
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 5000ms);

  // A head that comes in time is answered, also after pauses shorter than the head time.
  RawConnection steady(served.port(), "");
  steady.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(500ms);
  steady.send("Host: x\r\n\r\n");
  HttpReply ok = steady.receive();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ok");
  // The head time counts each request anew on a kept-alive connection.
  std::this_thread::sleep_for(1000ms);
  steady.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(1000ms);
  steady.send("Host: x\r\n\r\n");
  EXPECT_EQ(steady.receive().status, 200);
}

// A new connection has the head time for its first head from its accept,
// the wait for its first byte included: it cannot sit silent for the idle time.
TEST(ConnectionServer, ANewConnectionHasTheHeadTimeFromItsAccept) {
  ServedHere served(web::ConnectionLimits{.idle = 30000ms, .read = 5000ms, .head = 1000ms});
  RawConnection silent(served.port(), "");
  EXPECT_TRUE(silent.closedByServer(5000ms));
  RawConnection late(served.port(), "");
  std::this_thread::sleep_for(600ms);
  late.send("GET / HTTP/1.1\r\n");
  std::this_thread::sleep_for(600ms);
  late.send("Host: x\r\n\r\n");
  EXPECT_EQ(late.receive().status, 408);
}

// Where no thread can be had (a user at its process limit), a connection
// is closed unserved, and the accepting thread goes on accepting: it never
// serves one itself, which would leave every later one waiting behind it.
TEST(ConnectionServer, AConnectionThatGetsNoThreadIsClosedUnserved) {
  if (auto why = noOtherUser()) GTEST_SKIP() << *why << " (a user whose process limit can be set to none)";
  int ports[2];
  ASSERT_EQ(::pipe(ports), 0);
  // The server runs as the other user, its clients too (the same user, so
  // that they pass the peer check), with no thread to be had.
  OtherUserProcess server([&ports] {
    rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
    web::ConnectionServer served(web::ConnectionLimits{});
    served.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    int port = served.bind_to_any_port("127.0.0.1");
    if (::write(ports[1], &port, sizeof port) != sizeof port) return 3;
    served.acceptConnections();
    return 4;
  });
  int port = 0;
  ASSERT_EQ(::read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  OtherUserProcess clients([port] {
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < 5; ++i) {
      int fd = connectToLoopback(port);
      if (fd < 0) return 10;
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      pollfd one{fd, POLLIN, 0};
      if (::poll(&one, 1, 5000) != 1) return 11;  // neither served nor closed
      char byte;
      if (::recv(fd, &byte, 1, 0) > 0) return 12;  // served after all
      ::close(fd);
    }
    return 0;
  });
  EXPECT_EQ(clients.wait(), 0);
  ::kill(server.pid(), SIGKILL);
  server.wait();
  ::close(ports[0]);
  ::close(ports[1]);
}

}  // namespace
}  // namespace kelvora::testing
