#include "git/working_copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Link texts are short; one that does not fit is not a link git would store.
constexpr size_t kMaxLinkText = 64 * 1024;

[[noreturn]] void failOn(const std::string& shownPath, int error) {
  throw FatalError("can't read working-copy file " + shownPath + ": " + std::strerror(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The first spelling that names an entry of `folder`, with its status; a
// spelling that names nothing moves on to the next.
const std::string& existingSpelling(int folder, const NameSpellings& spellings, struct stat& st,
                                    const std::string& shownPath) {
  for (const std::string& spelling : spellings) {
    if (!isPlainName(spelling)) failOn(shownPath, EINVAL);
    if (::fstatat(folder, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return spelling;
    if (errno != ENOENT) failOn(shownPath, errno);
  }
  failOn(shownPath, ENOENT);
}

std::string readAll(int fd, const std::string& shownPath) {
  std::string out;
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failOn(shownPath, errno);
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string linkText(int folder, const std::string& name, const std::string& shownPath) {
  std::string out(kMaxLinkText, '\0');
  ssize_t n = ::readlinkat(folder, name.c_str(), out.data(), out.size());
  if (n < 0) failOn(shownPath, errno);
  if (static_cast<size_t>(n) == out.size()) failOn(shownPath, ENAMETOOLONG);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string readWorkingCopyFile(const std::string& root, const std::vector<NameSpellings>& names,
                                const std::string& shownPath) {
  if (names.empty()) failOn(shownPath, EISDIR);
  Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) failOn(shownPath, errno);
  struct stat st {};
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& name = existingSpelling(folder.get(), names[i], st, shownPath);
    if (!S_ISDIR(st.st_mode)) failOn(shownPath, ENOTDIR);
    Descriptor next(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) failOn(shownPath, errno);
    folder = std::move(next);
  }
  const std::string& leaf = existingSpelling(folder.get(), names.back(), st, shownPath);
  if (S_ISLNK(st.st_mode)) return linkText(folder.get(), leaf, shownPath);
  if (!S_ISREG(st.st_mode)) failOn(shownPath, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  // Between the test and the open the entry may have been swapped for a link
  // or a FIFO: the open follows no link and does not wait for a writer.
  Descriptor file(::openat(folder.get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) failOn(shownPath, errno);
  if (::fstat(file.get(), &st) != 0) failOn(shownPath, errno);
  if (!S_ISREG(st.st_mode)) failOn(shownPath, EINVAL);
  return readAll(file.get(), shownPath);
}

}  // namespace kelvora::git
