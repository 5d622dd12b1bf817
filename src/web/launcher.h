// The browser launcher: serves the web frame on 127.0.0.1 over the HTTP
// server, one thread per connection, prints the start address (with the
// access token) on standard error, opens the browser on a private page
// that forwards to it (forwarding_page.h), answers the page's keep-alive
// pings and ends the process once no page has pinged or asked anything for
// a whole watch interval.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "web/connection_table.h"
#include "web/frame_log.h"
#include "web/web_frame.h"

namespace kelvora::web {

class ConnectionServer;

struct LaunchTimes {
  // How often the watcher looks whether a ping came in since its last look.
  std::chrono::milliseconds watchInterval{120000};
  // How often the page pings; half the watch interval leaves room for a late one.
  std::chrono::milliseconds pingInterval{60000};
};

// The variable through which tests shorten the watch interval (in
// milliseconds; the page pings at half of it). Not for users: the page
// and the watcher must agree, and both come from this one number.
inline constexpr const char* kTestWatchVariable = "KELVORA_TEST_WATCH_MS";

// The launch times, shortened by kTestWatchVariable when it holds a number of at least 2.
LaunchTimes launchTimesFromEnvironment();

// The script put into every HTML page (status 200) so that an open page keeps the server alive.
std::string keepAliveScript(std::chrono::milliseconds pingInterval);

// `body` with `script` after its first "<head>", or in front when it has none.
std::string withKeepAliveScript(const std::string& body, const std::string& script);

// The start address: the start page of a listening port with the access
// token, which the server turns into a cookie. It goes to standard error and
// into the forwarding page, never onto a command line.
std::string startUrl(int port, std::string_view token);

// Raises the soft limit of open descriptors to the hard one, so that a low
// default (1024 is common) cannot starve the server; gives the soft limit
// in force afterwards.
std::uint64_t raiseDescriptorLimit();

class Launcher {
 public:
  // At most `connectionCap` connections are open at once (connection_table.h).
  explicit Launcher(LaunchTimes times = {}, std::size_t connectionCap = kMostConnections);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Binds and listens on 127.0.0.1:port (0: a port the system picks, read
  // back from the socket, so nothing can take it in between), with the
  // system's usual backlog. The socket is this process's alone: a second
  // server on the same port fails here (false, errno telling why) instead
  // of sharing its connections.
  bool bind(int port);
  int port() const { return port_; }

  // Prints the start address, opens the browser on its forwarding page,
  // then serves `frame` until the watcher ends the process with status 0
  // (the page removed first). Never returns.
  [[noreturn]] void serve(const WebFrame& frame, FrameLog& log, bool logRequests);

 private:
  LaunchTimes times_;
  std::unique_ptr<ConnectionServer> server_;
  int port_ = 0;
  std::atomic<bool> pinged_{true};
};

// Starts $BROWSER, or xdg-open without it, on `url`: no shell, its output
// sent to standard error, reaped when it ends. When no browser can be
// started, or it fails, standard error says so (the address is above it).
void openBrowser(const std::string& url);

}  // namespace kelvora::web
