#include "web/static_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "query/paths/working_dir_listing.h"
#include "text/fatal_error.h"

namespace kelvora::web {
namespace {

[[noreturn]] void readFailed(const std::string& path, int error) {
  throw FatalError("Cannot read " + path + ": " + std::strerror(error));
}

// The bytes of the open file `fd` when it is a regular file within the bound.
std::optional<std::string> readOpened(const query::Fd& fd, const std::string& path) {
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

// Non-blocking, so that opening a FIFO never waits for a writer.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Whether a failed open means there is no regular file to serve.
bool nothingThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG || error == EISDIR;
}

std::optional<std::string> readOpenedOrAbsent(int fd, const std::string& path) {
  if (fd < 0) {
    if (nothingThere(errno)) return std::nullopt;
    readFailed(path, errno);
  }
  return readOpened(query::Fd(fd), path);
}

}  // namespace

std::optional<std::string> readRegularFile(const std::string& path) {
  return readOpenedOrAbsent(::open(path.c_str(), kOpenFlags), path);
}

std::optional<std::string> readRegularFileAt(int folder, const std::string& name, const std::string& shownPath) {
  return readOpenedOrAbsent(::openat(folder, name.c_str(), kOpenFlags | O_NOFOLLOW), shownPath);
}

Reply serveEmbeddedFile(const std::optional<std::string>& devFolder, std::string_view name,
                        std::string_view embedded, std::string_view contentType) {
  if (devFolder) {
    std::optional<std::string> file = readRegularFile(*devFolder + "/" + std::string(name));
    if (file) return Reply{200, std::string(contentType), std::move(*file), std::nullopt};
  }
  return Reply{200, std::string(contentType), {}, embedded};
}

}  // namespace kelvora::web
