// Another user of the machine, for tests of what the server does with its
// connections: a forked child that takes the ids of "nobody" and runs a
// piece of work. Only root can make one; the tests skip without it.
#pragma once

#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace kelvora::testing {

inline constexpr uid_t kOtherUser = 65534;

// A new connection to 127.0.0.1:port made with system calls alone (for a
// child's work too); -1 when it fails.
inline int connectToLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Why this process cannot act as another user, or nothing when it can.
inline std::optional<std::string> noOtherUser() {
  if (::geteuid() == 0) return std::nullopt;
  return std::string("needs root to connect as another user (setuid in a forked child); running as uid ") +
         std::to_string(::geteuid());
}

class OtherUserProcess {
 public:
  // `work` runs in the child as kOtherUser, with up to `descriptors` open
  // descriptors; its result is the child's exit status. The child must
  // keep to system calls: the parent may hold locks in other threads.
  explicit OtherUserProcess(std::function<int()> work, rlim_t descriptors = 1024) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    rlimit limit{descriptors, descriptors};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(90);
    ::_exit(work());
  }
  ~OtherUserProcess() { wait(); }
  OtherUserProcess(const OtherUserProcess&) = delete;
  OtherUserProcess& operator=(const OtherUserProcess&) = delete;

  // The child's exit status once it ended (-1 when it never started).
  int wait() {
    if (pid_ == 0) return status_;
    if (pid_ < 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }
  int status() const { return status_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace kelvora::testing
