#include "web/connection_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "web/peer_user.h"
#include "web/request_head.h"

namespace kelvora::web {
namespace {

constexpr std::size_t kReadChunk = 4096;
// A head buffer that grew this large is given back once its request is done.
constexpr std::size_t kKeptBuffer = 4 * kReadChunk;
// After a refused head the client may still be sending: what it sends is
// read and dropped for a while, so that closing does not reset the
// connection under the refusal before the client has read it.
constexpr std::chrono::milliseconds kDrainTime{2000};
constexpr std::size_t kDrainBytes = std::size_t{1} << 20;
// How often the accepting thread looks whether it is to stop, and how long
// it pauses when no descriptor is left for a connection (which then waits
// in the backlog instead of waking the thread again at once).
constexpr std::chrono::milliseconds kStopLook{500};
constexpr std::chrono::milliseconds kNoDescriptorPause{50};

using Clock = std::chrono::steady_clock;

// Whole milliseconds from now until `deadline`, rounded up.
std::chrono::milliseconds until(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

constexpr std::string_view kLineTooLong =
    "HTTP/1.1 414 URI Too Long\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeaderTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/html; charset=utf-8\r\n"
    "Content-Length: 0\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
constexpr std::string_view kHeadTooSlow =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
    "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";

// Whether `events` come on `sock` within `wait`; false on a timeout or an
// error. A peer that closed counts as readable (its read gives 0).
bool waitFor(int sock, short events, std::chrono::milliseconds wait) {
  wait = std::max(wait, std::chrono::milliseconds(0));
  pollfd one{sock, events, 0};
  while (true) {
    int ready = ::poll(&one, 1, static_cast<int>(wait.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

ssize_t receive(int sock, char* into, std::size_t size) {
  while (true) {
    ssize_t got = ::recv(sock, into, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, raw, &size) : ::getsockname(sock, raw, &size)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// One connection as the library reads and writes it: the checked head of
// the current request first, then the socket itself (its body).
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

  // Forgets the last request. Bytes read past it (a pipelined request, a
  // body that no route reads) are dropped with it, as the library's own
  // connection handling drops them: they are never taken for a request.
  void nextRequest() {
    if (head_.capacity() > kKeptBuffer) std::string().swap(head_);
    head_.clear();
    served_ = 0;
    ended_ = false;
    tooSlow_ = false;
    scanner_ = RequestHeadScanner();
  }

  // Whether a request begins within `wait` (or the peer closed).
  bool awaitRequest(std::chrono::milliseconds wait) { return waitFor(sock_, POLLIN, wait); }

  // Reads until the head is complete or breaks a bound. Incomplete when the
  // client stopped (closed, or paused past the read time): the library then
  // parses what came, as it would have, and answers it. Incomplete with
  // tooSlow() when the `deadline` came first.
  HeadScan readHead(Clock::time_point deadline) {
    while (true) {
      HeadScan scan = scanner_.scan(head_);
      if (scan.verdict != HeadVerdict::Incomplete) return scan;
      auto left = until(deadline);
      if (left.count() <= 0) {
        tooSlow_ = true;
        return scan;
      }
      std::size_t room = std::min(kReadChunk, kMaxHeadBytes + 1 - head_.size());
      std::size_t used = head_.size();
      head_.resize(used + room);
      bool ready = waitFor(sock_, POLLIN, std::min(limits_.read, left));
      if (!ready && Clock::now() >= deadline) {
        head_.resize(used);
        tooSlow_ = true;
        return scan;
      }
      ssize_t got = ready ? receive(sock_, head_.data() + used, room) : -1;
      head_.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got <= 0) {
        ended_ = true;
        return scan;
      }
    }
  }

  bool receivedNothing() const { return head_.empty(); }
  bool tooSlow() const { return tooSlow_; }

  // Answers a refused head and stops reading the client's request.
  void refuse(std::string_view reply) {
    writeAll(reply);
    ::shutdown(sock_, SHUT_WR);
    const auto drainEnd = Clock::now() + kDrainTime;
    char dropped[kReadChunk];
    for (std::size_t drained = 0; drained < kDrainBytes;) {
      auto left = until(drainEnd);
      if (left.count() <= 0 || !waitFor(sock_, POLLIN, left)) break;
      ssize_t got = receive(sock_, dropped, sizeof dropped);
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
  }

  bool is_readable() const override {
    return served_ < head_.size() || (!ended_ && waitFor(sock_, POLLIN, limits_.read));
  }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, limits_.write); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (served_ < head_.size()) {
      std::size_t n = std::min(size, head_.size() - served_);
      std::copy_n(head_.data() + served_, n, ptr);
      served_ += n;
      return static_cast<ssize_t>(n);
    }
    if (ended_) return 0;
    if (!waitFor(sock_, POLLIN, limits_.read)) return -1;
    return receive(sock_, ptr, size);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!waitFor(sock_, POLLOUT, limits_.write)) return -1;
    while (true) {
      ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t sent = write(bytes.data(), bytes.size());
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  const int sock_;
  const ConnectionLimits& limits_;
  std::string head_;
  std::size_t served_ = 0;  // bytes of head_ the library has read
  bool ended_ = false;      // the client closed or paused: no more reads
  bool tooSlow_ = false;    // the head time ran out before the head was complete
  RequestHeadScanner scanner_;
};

}  // namespace

ConnectionServer::ConnectionServer(ConnectionLimits limits)
    : limits_(limits), table_(limits.cap, [](int sock) { ::shutdown(sock, SHUT_RDWR); }) {
  // What the library's replies announce in their Keep-Alive header.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.idle).count());
  set_keep_alive_max_count(limits.requestsPerConnection);
  set_read_timeout(limits.read);
  set_write_timeout(limits.write);
  set_default_headers({{kNoSniff.first, kNoSniff.second}});
}

ConnectionServer::~ConnectionServer() { table_.endAllAndWait(); }

void ConnectionServer::acceptConnections() {
  const int listening = svr_sock_;
  PeerCheck peers(::geteuid());
  while (!stopping_.load()) {
    if (!waitFor(listening, POLLIN, kStopLook)) continue;
    int sock = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(kNoDescriptorPause);
      } else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN && errno != EPROTO) {
        break;
      }
      continue;
    }
    PeerVerdict verdict = peers.check(sock);
    if (verdict == PeerVerdict::Unknown) {
      std::string why = peers.takeFirstFailure();
      if (!why.empty())
        std::fprintf(stderr, "kelvora: cannot tell which user a connection comes from (%s): the access token alone "
                             "keeps other users out\n", why.c_str());
    }
    if (verdict == PeerVerdict::Other) {
      ::close(sock);
      continue;
    }
    admit(sock);
  }
  svr_sock_ = INVALID_SOCKET;
  ::close(listening);
}

void ConnectionServer::stopAccepting() {
  stopping_.store(true);
  ::shutdown(svr_sock_, SHUT_RDWR);
}

void ConnectionServer::admit(int sock) {
  const Clock::time_point accepted = Clock::now();
  std::optional<ConnectionTable::Id> id = table_.open(sock);
  if (!id) {
    ::close(sock);
    return;
  }
  try {
    std::thread([this, sock, id = *id, accepted] {
      // A blocking send that the peer does not read from ends after the write time.
      timeval writeTime{static_cast<time_t>(limits_.write.count() / 1000),
                        static_cast<suseconds_t>(limits_.write.count() % 1000 * 1000)};
      ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &writeTime, sizeof writeTime);
      serve(sock, id, accepted);
      table_.close(id);
      ::shutdown(sock, SHUT_RDWR);
      ::close(sock);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the connection is closed, and the accepting
    // thread goes back to accepting.
    table_.close(*id);
    ::close(sock);
  }
}

void ConnectionServer::serve(int sock, ConnectionTable::Id id, Clock::time_point accepted) {
  ConnectionStream stream(sock, limits_);
  for (std::size_t answered = 0; answered < limits_.requestsPerConnection; ++answered) {
    stream.nextRequest();
    table_.set(id, ConnectionState::Idle);
    // A new connection has the head time for its whole first head, its
    // wait for the first byte included; a kept-alive one may wait idle.
    const bool first = answered == 0;
    if (!stream.awaitRequest(first ? until(accepted + limits_.head) : limits_.idle)) return;
    table_.set(id, ConnectionState::Reading);
    HeadScan head = stream.readHead(first ? accepted + limits_.head : Clock::now() + limits_.head);
    if (head.verdict == HeadVerdict::LineTooLong) return stream.refuse(kLineTooLong);
    if (head.verdict == HeadVerdict::HeaderTooLarge) return stream.refuse(kHeaderTooLarge);
    if (stream.tooSlow()) return stream.refuse(kHeadTooSlow);
    if (stream.receivedNothing()) return;
    table_.set(id, ConnectionState::Busy);
    bool last = answered + 1 == limits_.requestsPerConnection;
    bool closed = false;
    if (!process_request(stream, last, closed, nullptr) || closed) return;
  }
}

}  // namespace kelvora::web
