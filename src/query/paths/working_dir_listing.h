// One folder of the working copy, listed and classified from an open
// folder descriptor. Everything below the working-copy root is reached with
// openat from its parent's descriptor and O_NOFOLLOW, so no symlink on the
// way is followed and nothing outside the working copy is read, whatever
// the entries are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::query {

// An owned file descriptor; -1 when none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What an entry on disk is. A symlink is a file whose content is its link
// text (what git stores for one); FIFOs, devices and sockets are Other.
enum class DiskKind : unsigned char { File, Symlink, Folder, Other, Missing };

struct DiskEntry {
  std::string name;  // raw bytes as the file system holds them
  DiskKind kind = DiskKind::Other;
};

// Names the comparison never looks at, in any folder: the repository's own folder (or file).
bool isSkippedEntryName(std::string_view name);

// Opens the folder `name` inside `parent` without following a symlink.
// Missing (or no longer a folder) gives no descriptor with `kind` telling
// what is there; any other failure throws FatalError naming `shownPath`.
Fd openFolderAt(int parent, const std::string& name, const std::string& shownPath, DiskKind& kind);
// Opens the working-copy root itself (which may be reached through symlinks: it is the user's choice).
Fd openRoot(const std::string& path);

// The entries of the open folder, "." and ".." left out, sorted by name
// bytes (unsigned, a prefix first). Kinds come from the listing itself;
// only entries it cannot tell are asked with fstatat. Reads the descriptor
// to its end (its position is not put back). Throws FatalError naming
// `shownPath` when the folder cannot be read.
std::vector<DiskEntry> listFolderEntries(int folder, const std::string& shownPath);

// The kind of `name` inside `folder`, without following a symlink.
DiskKind entryKindAt(int folder, const std::string& name);

}  // namespace kelvora::query
