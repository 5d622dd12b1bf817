#include "web/launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "git/io/allocator_tuning.h"
#include "web/access_token.h"
#include "web/connection_server.h"
#include "web/forwarding_page.h"

extern char** environ;

namespace kelvora::web {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kPingPath = "/_ping";
constexpr std::string_view kQuitPath = "/quit";
constexpr std::string_view kHead = "<head>";

std::optional<std::string_view> headerOf(const httplib::Request& request, const char* name) {
  auto found = request.headers.find(name);
  if (found == request.headers.end()) return std::nullopt;
  return std::string_view(found->second);
}

FrameRequest frameRequestOf(const httplib::Request& request) {
  FrameRequest asked{request.method,
                     request.target,
                     headerOf(request, "Host"),
                     headerOf(request, "Sec-Fetch-Site"),
                     headerOf(request, "Sec-Fetch-Mode"),
                     headerOf(request, "Content-Length"),
                     headerOf(request, "Origin"),
                     headerOf(request, "Referer")};
  auto [first, end] = request.headers.equal_range("Cookie");
  for (auto cookie = first; cookie != end; ++cookie) asked.cookies.emplace_back(cookie->second);
  asked.token = headerOf(request, std::string(kTokenHeader).c_str());
  asked.hostRepeated = request.headers.count("Host") > 1;
  return asked;
}

std::string_view pathOf(const httplib::Request& request) {
  return std::string_view(request.target).substr(0, request.target.find('?'));
}

bool isPing(const httplib::Request& request) { return pathOf(request) == kPingPath; }

// Every request of an open page is a sign of life but the one a leaving page sends.
bool isSignOfLife(const httplib::Request& request) { return pathOf(request) != kQuitPath; }

thread_local std::chrono::steady_clock::time_point requestStart;

// Pages whose bytes are fixed (the embedded page) get the script once, not
// on every request.
class FixedPages {
 public:
  explicit FixedPages(const std::string& script) : script_(script) {}
  std::string_view withScript(std::string_view fixed) {
    std::lock_guard lock(mutex_);
    auto found = pages_.find(fixed.data());
    if (found == pages_.end())
      found = pages_.emplace(fixed.data(), withKeepAliveScript(std::string(fixed), script_)).first;
    return found->second;
  }

 private:
  const std::string& script_;
  std::mutex mutex_;
  std::map<const char*, std::string> pages_;
};

// The reply's bytes as a body of known length that the library copies out
// as they are: it compresses only bodies it holds itself, and on loopback
// no compressor is faster than sending the bytes (a script compressed
// with Brotli took 300 ms against 1 ms sent plain).
void setBody(httplib::Response& response, Reply reply) {
  if (reply.bytes().empty()) {
    response.set_content("", reply.contentType);
    return;
  }
  std::shared_ptr<const std::string> owned;
  if (!reply.fixedBody) owned = std::make_shared<const std::string>(std::move(reply.body));
  std::string_view bytes = owned ? std::string_view(*owned) : *reply.fixedBody;
  response.set_content_provider(bytes.size(), reply.contentType,
                                [owned, bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                  sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
                                  return true;
                                });
}

}  // namespace

std::string keepAliveScript(std::chrono::milliseconds pingInterval) {
  // A ping as the page loads too: a page reloaded more often than the
  // interval would otherwise never ping at all.
  return "<script>(function(){function p(){var r=new XMLHttpRequest();r.open(\"GET\",\"" + std::string(kPingPath) +
         "\",true);try{r.send();}catch(e){}}p();setInterval(p," + std::to_string(pingInterval.count()) +
         ");})();</script>";
}

LaunchTimes launchTimesFromEnvironment() {
  LaunchTimes times;
  const char* given = std::getenv(kTestWatchVariable);
  if (given == nullptr) return times;
  long long milliseconds = 0;
  std::string_view text(given);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
  if (error != std::errc() || end != text.data() + text.size() || milliseconds < 2) return times;
  times.watchInterval = std::chrono::milliseconds(milliseconds);
  times.pingInterval = std::chrono::milliseconds(milliseconds / 2);
  return times;
}

std::string withKeepAliveScript(const std::string& body, const std::string& script) {
  size_t head = body.find(kHead);
  if (head == std::string::npos) return script + body;
  std::string out = body;
  out.insert(head + kHead.size(), script);
  return out;
}

std::string startUrl(int port, std::string_view token) {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port) + "/?" + std::string(kTokenParameter) + "=" +
         std::string(token);
}

std::uint64_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

Launcher::Launcher(LaunchTimes times, std::size_t connectionCap)
    : times_(times), server_(std::make_unique<ConnectionServer>(ConnectionLimits{.cap = connectionCap})) {
  // Set on the listening socket, which accepted ones inherit: headers and
  // body go out in two writes, and without it the second waits for the
  // client's delayed acknowledgement (some 40 ms per reply).
  server_->set_tcp_nodelay(true);
  // In place of the library's own options, which let any number of
  // processes listen on one port (SO_REUSEPORT) and share its connections:
  // only the address of a closed server may be taken again at once.
  server_->set_socket_options([](int sock) {
    int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
}
Launcher::~Launcher() = default;

bool Launcher::bind(int port) {
  errno = 0;  // what the failed bind leaves is the message
  if (port == 0) {
    port = server_->bind_to_any_port(std::string(kLoopback));
    if (port <= 0) return false;
  } else if (!server_->bind_to_port(std::string(kLoopback), port)) {
    return false;
  }
  // The library listens with a backlog of 5; listening again only changes it.
  if (::listen(server_->listeningSocket(), SOMAXCONN) != 0) return false;
  port_ = port;
  return true;
}

void Launcher::serve(const WebFrame& frame, FrameLog& log, bool logRequests) {
  std::signal(SIGPIPE, SIG_IGN);
  httplib::Server& server = *server_;
  const std::string script = keepAliveScript(times_.pingInterval);
  FixedPages fixedPages(script);
  git::tuneAllocatorForServer();
  git::AllocatorTrim trim;

  server.set_pre_routing_handler([&frame, &script, &fixedPages, &trim, this](const httplib::Request& request,
                                                                              httplib::Response& response) {
    requestStart = std::chrono::steady_clock::now();
    const git::AllocatorTrim::Request running(trim);
    FrameRequest asked = frameRequestOf(request);
    const bool admitted = frame.admits(asked);
    if (admitted && isSignOfLife(request)) pinged_.store(true);
    if (isPing(request) && admitted) {
      response.status = 200;
      response.set_content("", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    FrameReply answered = frame.answer(asked);
    Reply& reply = answered.reply;
    response.status = reply.status;
    for (auto& [name, value] : answered.headers) response.set_header(name, value);
    // Pages only: the frame's error replies stay empty documents, and the
    // page that forwards the opened address leaves before a ping could end.
    if (reply.status == 200 && reply.contentType.starts_with("text/html") && !queryToken(request.target)) {
      if (reply.fixedBody)
        reply.fixedBody = fixedPages.withScript(*reply.fixedBody);
      else
        reply.body = withKeepAliveScript(reply.body, script);
    }
    setBody(response, std::move(reply));
    return httplib::Server::HandlerResponse::Handled;
  });
  // Nothing of a failure may reach the client as a header; the frame
  // catches handler failures, this catches the server's own.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
    std::string reason = "unknown failure";
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& known) {
      reason = known.what();
    } catch (...) {
      // Not an exception type: its reason stays unknown.
    }
    Reply reply = internalErrorReply(reason);
    response.status = reply.status;
    response.headers.clear();
    response.set_header(kNoSniff.first, kNoSniff.second);
    response.set_content(reply.body, reply.contentType);
  });
  server.set_logger([&log, logRequests](const httplib::Request& request, const httplib::Response& response) {
    if (!logRequests || isPing(request)) return;
    try {
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - requestStart).count();
      auto accept = headerOf(request, "Accept");
      log.request(request.method, request.target, accept.value_or(""), response.status, seconds);
    } catch (...) {
      // A log record that cannot be written never ends the connection's thread.
    }
  });

  // Printed at every start: the way back in for a closed tab, a second
  // browser or a script, whether a browser opens or not.
  const std::string address = startUrl(port_, frame.settings().token);
  std::fprintf(stderr, "Kelvora serves this repository at %s\n", address.c_str());
  std::fflush(stderr);
  std::string failure;
  std::unique_ptr<ForwardingPage> page;
  if (std::optional<std::string> folder = privateFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("HOME"), failure))
    page = ForwardingPage::write(*folder, port_, address, failure);
  if (page) page->removeOnSignals();

  std::thread([this, &page] {
    while (true) {
      std::this_thread::sleep_for(times_.watchInterval);
      if (!pinged_.exchange(false)) {
        if (page) page->remove();
        // Static destructors must not run under live connection threads.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
      }
    }
  }).detach();

  if (page)
    openBrowser(page->address());
  else
    std::fprintf(stderr, "kelvora: no page for the browser (%s): open the address above in a browser\n",
                 failure.c_str());
  server_->acceptConnections();
  // The server stops only on a broken listening socket.
  if (page) page->remove();
  std::fflush(stdout);
  std::_Exit(1);
}

void openBrowser(const std::string& url) {
  const char* chosen = std::getenv("BROWSER");
  std::string program = chosen != nullptr && *chosen != '\0' ? chosen : "xdg-open";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  std::string urlArgument = url;
  char* argv[] = {program.data(), urlArgument.data(), nullptr};
  pid_t child = 0;
  int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "kelvora: cannot start %s: open the address above in a browser\n", program.c_str());
    return;
  }
  std::thread([child, program] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      std::fprintf(stderr, "kelvora: %s failed: open the address above in a browser\n", program.c_str());
  }).detach();
}

}  // namespace kelvora::web
