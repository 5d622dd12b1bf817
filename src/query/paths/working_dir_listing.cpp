/*
 * Opens and lists working-copy folders through descriptors, so each step resolves one name inside
 * a folder already held open. openRoot gives the first descriptor, openFolderAt steps from a
 * parent to a child, and listFolderEntries reads an open folder. Fd owns its descriptor and closes
 * it when destroyed or assigned over. Failures to open or list throw FatalError, except that
 * openFolderAt reports a missing name or a non-folder through `kind`.
 */
#include "query/paths/working_dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

constexpr std::string_view kDotGit = ".git";
constexpr size_t kListingBufferBytes = 32 * 1024;

[[noreturn]] void failOn(const char* what, const std::string& path, int error) {
  throw FatalError(std::string(what) + " " + path + ": " + std::strerror(error));
}

DiskKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return DiskKind::File;
  if (S_ISLNK(mode)) return DiskKind::Symlink;
  if (S_ISDIR(mode)) return DiskKind::Folder;
  return DiskKind::Other;
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

// listFolderEntries does not apply this test, so its result can hold ".git".
bool isSkippedEntryName(std::string_view name) { return name == kDotGit; }

DiskKind entryKindAt(int folder, const std::string& name) {
  struct stat st {};
  // Every failure counts as Missing, not just an absent name. A symlink is reported as itself, not
  // as its target.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DiskKind::Missing;
  return kindOfMode(st.st_mode);
}

Fd openFolderAt(int parent, const std::string& name, const std::string& shownPath, DiskKind& kind) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    kind = DiskKind::Folder;
    return Fd(fd);
  }
  // Saved first, because the fstatat in entryKindAt may overwrite errno.
  int error = errno;
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
    kind = entryKindAt(parent, name);
    // If the second look does find a folder, the entry changed in between and the first error is
    // thrown.
    if (kind != DiskKind::Folder) return Fd();
  }
  failOn("can't list folder", shownPath, error);
}

Fd openRoot(const std::string& path) {
  // No O_NOFOLLOW here, unlike in openFolderAt: the root itself may be reached through a symlink.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failOn("can't list folder", path, errno);
  return Fd(fd);
}

std::vector<DiskEntry> listFolderEntries(int folder, const std::string& shownPath) {
  // Straight from the descriptor: no second descriptor and no stream to set up per folder.
  std::vector<DiskEntry> entries;
  alignas(dirent64) char buffer[kListingBufferBytes];
  for (;;) {
    // Each call moves the descriptor's position on, so listing the same descriptor again continues
    // from the end.
    ssize_t n = ::getdents64(folder, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      failOn("can't list folder", shownPath, errno);
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length. Advancing before the `continue` below keeps "." and ".." from
      // looping forever.
      at += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      DiskEntry entry{std::string(name), DiskKind::Other};
      switch (e->d_type) {
        case DT_REG: entry.kind = DiskKind::File; break;
        case DT_LNK: entry.kind = DiskKind::Symlink; break;
        case DT_DIR: entry.kind = DiskKind::Folder; break;
        // Some file systems report no type, which costs a stat; an entry gone by then is Missing
        // and is dropped below.
        case DT_UNKNOWN: entry.kind = entryKindAt(folder, entry.name); break;
        default: break;
      }
      if (entry.kind != DiskKind::Missing) entries.push_back(std::move(entry));
    }
  }
  std::sort(entries.begin(), entries.end(), [](const DiskEntry& a, const DiskEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace kelvora::query
