// The program run as the user runs it, for tests over HTTP: started in a
// folder with a browser stub that records its arguments (the address of
// the forwarding page, which the test reads as a browser does), and a raw
// loopback client that sends exactly the bytes a test gives.
//
// The access token: a program started here gets kTestToken through
// KELVORA_TOKEN (a test may give another, or none to let it make its own), and
// RawConnection::get sends kTestToken in the token header; a request a test
// writes out itself carries it with tokenLine(). A test that wants a request
// without it makes its RawConnection with an empty token.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fixture_repo.h"

extern char** environ;

namespace kelvora::testing {

// The token every program started by these tests is given.
inline constexpr std::string_view kTestToken = "kelvora-test-token-5f0c2a9e71d4b38";

// The header line that carries a token in a request written out by a test.
inline std::string tokenLine(std::string_view token = kTestToken) {
  return "X-Kelvora-Token: " + std::string(token) + "\r\n";
}

inline std::string readFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Soft and hard limits of open descriptors to start the program with.
struct DescriptorLimits {
  unsigned soft, hard;
};

// One run of the program. The browser stub writes the arguments it is given
// to `urlFile`; stdout and stderr go to files of the scratch folder;
// `environment` adds "NAME=value" entries to the program's (without an
// XDG_RUNTIME_DIR among them, the scratch folder's "run" is that folder).
class KelvoraProcess {
 public:
  KelvoraProcess(const std::filesystem::path& cwd, std::vector<std::string> arguments,
                 std::optional<DescriptorLimits> limits = std::nullopt,
                 std::optional<std::string> token = std::string(kTestToken),
                 std::vector<std::string> environment = {}) {
    stub_ = scratch_.path() / "browser";
    urlFile_ = scratch_.path() / "url";
    {
      std::ofstream script(stub_);
      script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << shellQuote((urlFile_.string() + ".tmp")) << " && mv "
             << shellQuote(urlFile_.string() + ".tmp") << " " << shellQuote(urlFile_.string()) << "\n";
    }
    std::filesystem::permissions(stub_, std::filesystem::perms::owner_all);
    std::string out = (scratch_.path() / "stdout").string(), err = (scratch_.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> argv = {KELVORA_PROGRAM};
    if (limits) {
      // The shell sets the limits and becomes the program (same process).
      argv = {"/bin/sh", "-c",
              "ulimit -Sn " + std::to_string(limits->soft) + " && ulimit -Hn " + std::to_string(limits->hard) +
                  " && exec \"$0\" \"$@\"",
              KELVORA_PROGRAM};
    }
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = {"BROWSER=" + stub_.string(), "PATH=/usr/bin:/bin"};
    if (token) env.push_back("KELVORA_TOKEN=" + *token);
    env.insert(env.end(), environment.begin(), environment.end());
    // The forwarding page goes to the scratch folder, not to the user's own
    // folders, unless the test says where.
    bool placed = false;
    for (const std::string& e : environment) placed = placed || e.starts_with("XDG_RUNTIME_DIR=");
    if (!placed) {
      std::filesystem::create_directory(scratch_.path() / "run");
      std::filesystem::permissions(scratch_.path() / "run", std::filesystem::perms::owner_all);
      env.push_back("XDG_RUNTIME_DIR=" + (scratch_.path() / "run").string());
    }
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).starts_with("ASAN_") || std::string_view(*e).starts_with("UBSAN_")) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start the program");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~KelvoraProcess() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  KelvoraProcess(const KelvoraProcess&) = delete;
  KelvoraProcess& operator=(const KelvoraProcess&) = delete;

  // The port of the start address that the page the browser stub got
  // forwards to; absent when the program ended first, or opened no such page.
  std::optional<int> waitForPort(std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(urlFile_)) {
        arguments_ = readFileText(urlFile_);
        std::string opened = arguments_.substr(0, arguments_.find('\n'));
        if (!opened.starts_with("file://")) return std::nullopt;
        forwardingPage_ = percentDecoded(opened.substr(7));
        std::string page = readFileText(forwardingPage_);
        size_t from = page.find("url=");
        if (from == std::string::npos) return std::nullopt;
        url_ = page.substr(from + 4, page.find('"', from) - from - 4);
        size_t colon = url_.rfind(':');
        return std::stoi(url_.substr(colon + 1));
      }
      if (exitStatus(std::chrono::seconds(0))) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // The exit status once the program ends within `limit`.
  std::optional<int> exitStatus(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (exited_) return status_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  // The program's peak resident size so far in KiB (VmHWM: wait4's
  // ru_maxrss would also count what a spawned child inherits); absent
  // when it has ended.
  std::optional<long> peakResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
  }

  // The start address the forwarding page leads to.
  const std::string& url() const { return url_; }
  // The line on standard error that gives the start address, at every start.
  std::string startLine() const { return "Kelvora serves this repository at " + url_ + "\n"; }
  // The browser's arguments, a line each, and the page they named.
  const std::string& browserArguments() const { return arguments_; }
  const std::filesystem::path& forwardingPage() const { return forwardingPage_; }
  // The token of the address the browser was opened on, as a browser reads it.
  std::string token() const {
    size_t at = url_.find("?token=");
    return at == std::string::npos ? "" : url_.substr(at + 7);
  }
  pid_t pid() const { return pid_; }
  bool browserCalled() const { return std::filesystem::exists(urlFile_); }
  std::string out() const { return readFileText(scratch_.path() / "stdout"); }
  std::string err() const { return readFileText(scratch_.path() / "stderr"); }
  // The standard output once it holds `text` past its first `from` bytes, or
  // as it is after `limit`: the log record of a reply is written after the
  // reply is sent, so a client can read the reply first.
  std::string outOnceItHolds(std::string_view text, size_t from = 0,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string now = out();
    while (now.find(text, from) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = out();
    }
    return now;
  }

 private:
  TempDir scratch_;
  std::filesystem::path stub_, urlFile_;
  pid_t pid_ = 0;
  bool exited_ = false;
  int status_ = 0;
  static std::string percentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  std::string url_, arguments_;
  std::filesystem::path forwardingPage_;
};

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::vector<std::string> all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), std::string(name).c_str()) == 0) values.push_back(value);
    return values;
  }
  std::string header(std::string_view name) const {
    auto values = all(name);
    return values.empty() ? "" : values[0];
  }
};

// A keep-alive connection to 127.0.0.1 that sends raw request bytes; its
// get() sends the token in the token header unless the token is empty.
class RawConnection {
 public:
  explicit RawConnection(int port, std::string token = std::string(kTestToken)) : token_(std::move(token)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect");
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<size_t>(n);
    }
  }

  // Reads one reply; the body by its Content-Length (none for HEAD).
  HttpReply receive(bool head = false) {
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) fill();
    HttpReply reply;
    std::istringstream lines(buffer_.substr(0, end));
    std::string line;
    std::getline(lines, line);
    reply.status = std::stoi(line.substr(9, 3));
    size_t length = 0;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (strcasecmp(name.c_str(), "Content-Length") == 0) length = std::stoul(value);
      reply.headers.emplace_back(name, value);
    }
    buffer_.erase(0, end + 4);
    if (head) length = 0;
    while (buffer_.size() < length) fill();
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return reply;
  }

  HttpReply get(const std::string& target, const std::string& extraHeaders = "") {
    send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" +
         (token_.empty() ? "" : tokenLine(token_)) + extraHeaders + "\r\n");
    return receive();
  }

  // Whether bytes (or the end) come within `wait`.
  bool readable(std::chrono::milliseconds wait) {
    if (!buffer_.empty()) return true;
    pollfd one{fd_, POLLIN, 0};
    return ::poll(&one, 1, static_cast<int>(wait.count())) > 0;
  }

  // Whether the server closes the connection within `wait`, without sending anything.
  bool closedByServer(std::chrono::milliseconds wait) {
    pollfd one{fd_, POLLIN, 0};
    if (::poll(&one, 1, static_cast<int>(wait.count())) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  // Sends `chunk` again and again until a reply is there to read, sending
  // fails (the server closed) or `most` bytes went; the bytes sent.
  size_t sendUntilAnswered(const std::string& chunk, size_t most) {
    // A small send buffer keeps the bytes in flight few, so that the count
    // says how much the server took in, not how far this loop got ahead of
    // a slow server (a sanitized build) while the kernel buffered megabytes.
    const int small = 16 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    size_t sent = 0;
    while (sent < most) {
      pollfd one{fd_, POLLIN, 0};
      if (::poll(&one, 1, 0) > 0) break;
      ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return sent;
  }

  int port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }

 private:
  void fill() {
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed or timed out");
    buffer_.append(chunk, static_cast<size_t>(n));
  }

  int fd_ = -1;
  std::string token_;
  std::string buffer_;
};

}  // namespace kelvora::testing
