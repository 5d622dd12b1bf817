// The HTTP server underneath the launcher, with the connections handled
// here rather than by the library: one thread per connection (as the
// library's task queue gives it), each connection registered in a
// ConnectionTable, its request head read and bounded here before the
// library parses it, and the waits between requests made with poll (no
// waking up while idle). The library still parses heads, calls the
// handlers and writes replies.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <utility>

#include "web/connection_table.h"

namespace kelvora::web {

// On every reply: a browser takes each for the type it declares, never guesses.
inline constexpr std::pair<const char*, const char*> kNoSniff{"X-Content-Type-Options", "nosniff"};

struct ConnectionLimits {
  // How long a connection may wait for a request, the first one too.
  std::chrono::milliseconds idle{10000};
  // How long the next bytes of a request may take, and a reply's next write.
  std::chrono::milliseconds read{5000};
  std::chrono::milliseconds write{5000};
  // How long a whole request head may take, however steadily it trickles in.
  std::chrono::milliseconds head{30000};
  // Open connections at most.
  std::size_t cap = kMostConnections;
  // Requests answered on one connection before it is closed.
  std::size_t requestsPerConnection = 1000000;
};

class ConnectionServer : public httplib::Server {
 public:
  explicit ConnectionServer(ConnectionLimits limits);

  // The listening socket once bound; -1 before.
  int listeningSocket() const { return svr_sock_; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(int sock, ConnectionTable::Id id);

  const ConnectionLimits limits_;
  ConnectionTable table_;
};

}  // namespace kelvora::web
