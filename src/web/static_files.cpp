#include "web/static_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/fatal_error.h"

namespace kelvora::web {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void readFailed(const std::string& path, int error) {
  throw FatalError("Cannot read " + path + ": " + std::strerror(error));
}

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path) {
  // Non-blocking, so that opening a FIFO never waits for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG || errno == EISDIR)
      return std::nullopt;
    readFailed(path, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) readFailed(path, errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > kMaxServedFileSize) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      // The file may have grown since fstat; read on, within the bound.
      if (bytes.size() > kMaxServedFileSize) return std::nullopt;
      bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
    }
    ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      readFailed(path, errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxServedFileSize) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

std::string serveEmbeddedFile(const std::optional<std::string>& devFolder, std::string_view name,
                              std::string_view embedded) {
  if (devFolder) {
    std::optional<std::string> file = readRegularFile(*devFolder + "/" + std::string(name));
    if (file) return std::move(*file);
  }
  return std::string(embedded);
}

}  // namespace kelvora::web
