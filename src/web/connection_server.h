// The HTTP server underneath the launcher, with the connections handled
// here rather than by the library: accepted here, the peer's user checked
// before a byte is read (peer_user.h), each connection registered in a
// ConnectionTable before its thread is made (one thread per connection),
// its request head read and bounded here before the library parses it,
// and the waits between requests made with poll (no waking up while idle).
// The accepting thread never serves a connection: one it cannot give a
// thread is closed. The library still parses heads, calls the handlers
// and writes replies.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <utility>

#include "web/connection_table.h"

namespace kelvora::web {

// On every reply: a browser takes each for the type it declares, never guesses.
inline constexpr std::pair<const char*, const char*> kNoSniff{"X-Content-Type-Options", "nosniff"};

struct ConnectionLimits {
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idle{10000};
  // How long the next bytes of a request may take, and a reply's next write.
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
  // How long a whole request head may take, however steadily it trickles
  // in: counted from the first byte, and for a new connection from its accept.
  std::chrono::milliseconds head{5000};
  // Open connections at most.
  std::size_t cap = kMostConnections;
  // Requests answered on one connection before it is closed.
  std::size_t requestsPerConnection = 1000000;
};

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);
  // Ends the connections and waits for their threads; only once
  // acceptConnections() has returned (or never ran).
  ~ConnectionServer() override;

  // The listening socket once bound; -1 before.
  int listeningSocket() const { return svr_sock_; }

  // Accepts and serves connections on the bound socket until stopAccepting()
  // or a broken listening socket; in place of the library's listen_after_bind.
  // A connection from another user is closed unread; where the peer's user
  // cannot be told, a line on standard error says so once.
  void acceptConnections();
  // Ends acceptConnections(); connections being served go on.
  void stopAccepting();

 private:
  void admit(int sock);
  void serve(int sock, ConnectionTable::Id id, std::chrono::steady_clock::time_point accepted);

  const ConnectionLimits limits_;
  ConnectionTable table_;
  std::atomic<bool> stopping_{false};
};

}  // namespace kelvora::web
