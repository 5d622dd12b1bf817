/*
 * Opens, reads, stats and lists files through POSIX calls, reporting expected failures as an empty
 * result or an Unread value where the entry point allows it and throwing FatalError otherwise.
 * Reads by path mostly go through openFile, which follows symlinks and hands on only regular
 * files; the folder-relative ones use openat and refuse a symlink as the last component. Both end
 * in readOpened, which applies the size cap. FdCloser holds a descriptor while checks may throw,
 * and openFile gives its up only on success.
 */
#include "git/io/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

[[noreturn]] void failOn(const char* what, const std::string& path, const std::string& reason) {
  throw FatalError(std::string(what) + " " + path + ": " + reason);
}

[[noreturn]] void failOn(const char* what, const std::string& path, int error) {
  failOn(what, path, std::string(std::strerror(error)));
}

// Closes the descriptor on leaving the scope, also by an exception; setting `fd` to -1 gives up
// ownership.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string readOpened(int fd, const struct stat& st, const std::string& path, uint64_t cap) {
  auto tooLarge = [&] { failOn("can't read file", path, "larger than " + std::to_string(cap) + " bytes"); };
  // Refuses a file already over the cap before reading any of it. A negative size is raised to 0
  // first, as the cast would turn it into a huge number.
  if (static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)) > cap) tooLarge();
  std::string out;
  // The size is only a hint (the file may change); grow as the data arrives.
  out.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
  char buffer[kReadChunk];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failOn("can't read file", path, errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // With a cap of 100, a file of 80 bytes at the fstat that grows to 200 passes the first test
    // and fails here. At most one chunk beyond the cap is ever held.
    if (out.size() > cap) tooLarge();  // it grew while read
  }
  return out;
}

// The descriptor of the regular file at `path`, with its stat data in `st`.
std::optional<int> openFile(const std::string& path, bool missingIsAbsent, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (missingIsAbsent && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    failOn("can't open file", path, errno);
  }
  FdCloser closer{fd};
  if (::fstat(fd, &st) != 0) failOn("can't read file", path, errno);
  // Opening a folder read-only succeeds, so a folder is recognised only here and not by the failed
  // open above.
  if (S_ISDIR(st.st_mode)) {
    if (missingIsAbsent) return std::nullopt;
    failOn("can't read file", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) failOn("can't read file", path, "not a regular file");
  // From here the caller owns the descriptor and must close it.
  closer.fd = -1;
  return fd;
}

std::optional<std::string> readFile(const std::string& path, bool missingIsAbsent, uint64_t cap) {
  struct stat st {};
  std::optional<int> fd = openFile(path, missingIsAbsent, st);
  if (!fd) return std::nullopt;
  FdCloser closer{*fd};
  return readOpened(*fd, st, path, cap);
}

std::vector<FolderEntry> listing(const std::string& path, bool missingIsEmpty) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) {
    if (missingIsEmpty && (errno == ENOENT || errno == ENOTDIR)) return {};
    failOn("can't list folder", path, errno);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
  std::vector<FolderEntry> entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = e->d_type == DT_DIR;
    bool isSymlink = e->d_type == DT_LNK;
    // Some file systems do not report entry types, so the entry itself is examined with lstat,
    // which does not follow a link.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isSymlink = ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // folderExists follows links: a link to a folder has both flags set, and a dangling one only
    // isSymlink.
    if (e->d_type == DT_UNKNOWN || isSymlink) isFolder = folderExists(path + "/" + name);
    entries.push_back({std::move(name), isFolder, isSymlink});
  }
  // readdir promises no order; sorting by name makes the result independent of the file system.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat st {};
  // A dangling symlink counts as absent, while a FIFO or a device counts as a file.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The optional has a value here: with missingIsAbsent false, openFile throws where it would
// otherwise return nothing.
std::string readWholeFile(const std::string& path, uint64_t cap) { return *readFile(path, false, cap); }

std::optional<std::string> readFileIfExists(const std::string& path, uint64_t cap) {
  return readFile(path, true, cap);
}

std::optional<int> openFileIfExists(const std::string& path, struct ::stat* seen) {
  struct stat st {};
  std::optional<int> fd = openFile(path, true, st);
  // `seen` is written only when a descriptor is returned.
  if (fd && seen) *seen = st;
  return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, uint64_t cap) {
  return readRegularFileAt(AT_FDCWD, path, nullptr, cap);
}

std::optional<std::string> readRegularFileAt(int folder, const std::string& name, struct ::stat* seen, uint64_t cap) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // Whatever stops the open, a symlink or missing permission included, gives an empty result; a
  // failed read or a file over the cap still throws.
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (seen) *seen = st;
  return readOpened(fd, st, name, cap);
}

namespace {

// The file `name` in `folder` opened with `flags`, read with the expected
// failures as values (readRegularFileOr).
std::variant<std::string, Unread> readOr(int folder, const std::string& name, int flags, struct ::stat* seen,
                                         uint64_t cap) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
  if (fd < 0) {
    // These mean there is no file to read there.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EACCES || errno == EPERM) {
      return Unread::Missing;
    }
    failOn("can't open file", name, errno);
  }
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) failOn("can't read file", name, errno);
  // Filled before the checks below, so the caller also gets the stat data for NotRegular and
  // TooLarge.
  if (seen) *seen = st;
  if (!S_ISREG(st.st_mode)) return Unread::NotRegular;
  if (static_cast<uint64_t>(std::max<off_t>(st.st_size, 0)) > cap) return Unread::TooLarge;
  // A file that outgrows the cap after the fstat makes this throw instead of giving TooLarge.
  return readOpened(fd, st, name, cap);
}

}  // namespace

std::variant<std::string, Unread> readFileOr(const std::string& path, uint64_t cap) {
  return readOr(AT_FDCWD, path, 0, nullptr, cap);
}

std::variant<std::string, Unread> readRegularFileOr(int folder, const std::string& name, struct ::stat* seen,
                                                    uint64_t cap) {
  return readOr(folder, name, O_NOFOLLOW, seen, cap);
}

std::vector<FolderEntry> listFolder(const std::string& path) { return listing(path, false); }

std::vector<FolderEntry> listFolderIfExists(const std::string& path) { return listing(path, true); }

FileStamp stampOf(const struct ::stat& st) {
  constexpr int64_t kNanos = 1'000'000'000;
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * kNanos + st.st_mtim.tv_nsec,
                   static_cast<int64_t>(st.st_ctim.tv_sec) * kNanos + st.st_ctim.tv_nsec};
}

// The change time is left out: it also moves when only permissions or links change.
bool sameContent(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNanos == b.mtimeNanos;
}

bool sameContent(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
  // Two absent files count as the same, an absent and a present one as different.
  if (!a || !b) return !a && !b;
  return sameContent(*a, *b);
}

std::optional<FileStamp> fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stampOf(st);
}

}  // namespace kelvora::git
