// The few file-system questions the repository reader asks, answered with
// POSIX calls. Existence questions never fail; reads and listings of things
// that must be there fail with a FatalError naming the path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct stat;

namespace kelvora::git {

// True for an existing entry that is not a folder; any error answers false.
bool fileExists(const std::string& path);
// True for an existing folder; any error answers false.
bool folderExists(const std::string& path);

// Size caps of the git directory's files that are small by nature: anything
// larger is no such file, and is not read into memory.
inline constexpr uint64_t kRefFileCap = 4 * 1024;                 // HEAD, a loose reference, a .git file
inline constexpr uint64_t kPackedRefsCap = uint64_t{64} << 20;    // packed-refs
inline constexpr uint64_t kShallowCap = uint64_t{64} << 20;       // shallow
inline constexpr uint64_t kNoSizeCap = UINT64_MAX;

// The files of the git directory are read only when they are regular files:
// each is opened without blocking and examined before a byte is read, so a
// FIFO, a socket or a device there (or behind a symlink) fails the request
// that reads it with a FatalError "can't read file <path>: not a regular
// file" instead of stalling it, or reading /dev/zero until memory runs out.

// The whole file as bytes; throws FatalError when it cannot be opened or
// read, is not a regular file, or holds more than `cap` bytes.
std::string readWholeFile(const std::string& path, uint64_t cap = kNoSizeCap);
// As readWholeFile, but absent when the file does not exist (or is a folder).
std::optional<std::string> readFileIfExists(const std::string& path, uint64_t cap = kNoSizeCap);
// The file readFileIfExists would read, opened and not read: its
// descriptor, the caller's to close, and its stat data in `seen` when
// given. Absent and failing as readFileIfExists.
std::optional<int> openFileIfExists(const std::string& path, struct ::stat* seen = nullptr);

// The whole content of a regular file, opened without following a final
// symlink and without blocking (a FIFO or device never stalls the reader).
// Absent when the path cannot be opened so (missing, a symlink, no access)
// or is not a regular file; throws FatalError when a read fails or the file
// holds more than `cap` bytes.
std::optional<std::string> readRegularFile(const std::string& path, uint64_t cap = kNoSizeCap);
// As readRegularFile, for `name` inside the open folder `folder` (AT_FDCWD:
// the current one); `seen`, when given, receives the file's stat data.
std::optional<std::string> readRegularFileAt(int folder, const std::string& name, struct ::stat* seen = nullptr,
                                             uint64_t cap = kNoSizeCap);

// Why a file that may well not be there was not read: the expected cases,
// given as values so that a caller need not catch anything.
enum class Unread { Missing, NotRegular, TooLarge };
// As readRegularFileAt, with the expected failures as values: Missing when
// the name cannot be opened so (absent, a final symlink, no access),
// NotRegular, TooLarge for more than `cap` bytes (`seen` then holds its
// size). Any other failure (a read error, no descriptor left, no memory)
// throws: it is the request's.
std::variant<std::string, Unread> readRegularFileOr(int folder, const std::string& name, struct ::stat* seen,
                                                    uint64_t cap);

// As readFileIfExists, symlinks followed, with the expected failures as
// values: Missing (absent, a path through a file, no access, a symlink
// loop), NotRegular (a folder, FIFO or device), TooLarge. Any other failure
// throws FatalError (or bad_alloc): it is the caller's request's.
std::variant<std::string, Unread> readFileOr(const std::string& path, uint64_t cap = kNoSizeCap);

// One folder entry ("." and ".." left out).
struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a symlink counts when it leads to a folder
  bool isSymlink = false;
};
// The entries of a folder sorted by name; throws FatalError when it cannot be listed.
std::vector<FolderEntry> listFolder(const std::string& path);
// As listFolder, but a missing folder is empty.
std::vector<FolderEntry> listFolderIfExists(const std::string& path);

// A file's identity, size and times, as stat gives them.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNanos = 0;
  int64_t ctimeNanos = 0;
  bool operator==(const FileStamp&) const = default;
};
// Whether the two stamps are of the same file with the same content: the
// same identity (device and inode), size and modification time. The change
// time is left out: it moves with what leaves the bytes alone (chmod, a new
// hard link, one removed, as `git clone` and `git gc` make and remove them).
bool sameContent(const FileStamp& a, const FileStamp& b);
bool sameContent(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b);
// The stamp of a status already taken (stat, fstat or fstatat).
FileStamp stampOf(const struct ::stat& status);
// The stamp of an existing file, or absent when it is missing.
std::optional<FileStamp> fileStamp(const std::string& path);

}  // namespace kelvora::git
