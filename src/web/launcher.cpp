#include "web/launcher.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "git/allocator_tuning.h"

extern char** environ;

namespace kelvora::web {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kPingPath = "/_ping";
constexpr std::string_view kHead = "<head>";
// Browsers keep idle connections open for minutes; each has its own thread.
constexpr std::size_t kKeepAliveRequests = 1000000;
constexpr time_t kKeepAliveSeconds = 300;

// A thread for every connection: a pool would leave requests on idle
// keep-alive connections of the browser unanswered once all workers wait.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    try {
      std::thread(task).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve this connection on the accepting thread
      // rather than end the process or leak its socket.
      task();
    }
  }
  void shutdown() override {}
};

std::optional<std::string_view> headerOf(const httplib::Request& request, const char* name) {
  auto found = request.headers.find(name);
  if (found == request.headers.end()) return std::nullopt;
  return std::string_view(found->second);
}

FrameRequest frameRequestOf(const httplib::Request& request) {
  return FrameRequest{request.method,
                      request.target,
                      headerOf(request, "Host"),
                      headerOf(request, "Sec-Fetch-Site"),
                      headerOf(request, "Sec-Fetch-Mode"),
                      headerOf(request, "Content-Length")};
}

bool isPing(const httplib::Request& request) {
  return std::string_view(request.target).substr(0, request.target.find('?')) == kPingPath;
}

thread_local std::chrono::steady_clock::time_point requestStart;

}  // namespace

std::string keepAliveScript(std::chrono::milliseconds pingInterval) {
  return "<script>setInterval(function(){var r=new XMLHttpRequest();r.open(\"GET\",\"" + std::string(kPingPath) +
         "\",false);try{r.send();}catch(e){}}," + std::to_string(pingInterval.count()) + ");</script>";
}

std::string withKeepAliveScript(const std::string& body, const std::string& script) {
  size_t head = body.find(kHead);
  if (head == std::string::npos) return script + body;
  std::string out = body;
  out.insert(head + kHead.size(), script);
  return out;
}

std::string startUrl(int port) { return "http://" + std::string(kLoopback) + ":" + std::to_string(port) + "/"; }

Launcher::Launcher(LaunchTimes times) : times_(times), server_(std::make_unique<httplib::Server>()) {
  // Set on the listening socket, which accepted ones inherit: headers and
  // body go out in two writes, and without it the second waits for the
  // client's delayed acknowledgement (some 40 ms per reply).
  server_->set_tcp_nodelay(true);
}
Launcher::~Launcher() = default;

bool Launcher::bind(int port) {
  errno = 0;  // what the failed bind leaves is the message
  if (port == 0) {
    port_ = server_->bind_to_any_port(std::string(kLoopback));
    return port_ > 0;
  }
  if (!server_->bind_to_port(std::string(kLoopback), port)) return false;
  port_ = port;
  return true;
}

void Launcher::serve(const WebFrame& frame, FrameLog& log, bool logRequests) {
  std::signal(SIGPIPE, SIG_IGN);
  httplib::Server& server = *server_;
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.set_keep_alive_max_count(kKeepAliveRequests);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  const std::string script = keepAliveScript(times_.pingInterval);
  const int port = port_;
  git::tuneAllocatorForServer();
  git::AllocatorTrim trim;

  server.set_pre_routing_handler([&frame, &script, &trim, port, this](const httplib::Request& request,
                                                                       httplib::Response& response) {
    requestStart = std::chrono::steady_clock::now();
    const git::AllocatorTrim::Request running(trim);
    FrameRequest asked = frameRequestOf(request);
    if (isPing(request) && !guardRefusal(asked, port)) {
      pinged_.store(true);
      response.status = 200;
      response.set_content("", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    FrameReply answered = frame.answer(asked);
    response.status = answered.reply.status;
    for (auto& [name, value] : answered.headers) response.set_header(name, value);
    std::string& body = answered.reply.body;
    // Pages only: the frame's error replies stay empty documents.
    if (answered.reply.status == 200 && answered.reply.contentType.starts_with("text/html"))
      body = withKeepAliveScript(body, script);
    response.set_content(std::move(body), answered.reply.contentType);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Nothing of a failure may reach the client as a header; the frame
  // catches handler failures, this catches the server's own.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    response.status = 500;
    response.headers.clear();
    response.set_content("", std::string(kHtmlType));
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

  std::thread([this] {
    while (true) {
      std::this_thread::sleep_for(times_.watchInterval);
      if (!pinged_.exchange(false)) {
        // Static destructors must not run under live connection threads.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(0);
      }
    }
  }).detach();

  openBrowser(startUrl(port_));
  server.listen_after_bind();
  // The server stops only on a broken listening socket.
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
    std::fprintf(stderr, "Open %s in a browser\n", url.c_str());
    return;
  }
  std::thread([child, url] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "Open %s in a browser\n", url.c_str());
  }).detach();
}

}  // namespace kelvora::web
