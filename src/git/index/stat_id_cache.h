// Object names of working-copy files, remembered by their file-system stamp
// (device, inode, size, change and modification times), so an unchanged
// file need not be read and hashed again on the next look. git's index
// keeps the same data for the same reason.
//
// Names are kept per folder: a look takes the folder's remembered names once
// when it enters the folder, looks files up in that small table, and leaves
// the names it has seen for the next look when it is done with the folder
// (files gone meanwhile drop out).
//
// The racy case: a file written again within the time-stamp granule of the
// moment it was hashed keeps its stamp while its content changed. So a name
// is kept only for a file whose modification and change times lie safely
// before the moment its content was read (kRacyMarginNanos), as git treats
// an entry no older than its index file as racily clean and compares the
// content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/io/file_system.h"
#include "git/object/ref.h"

namespace kelvora::git {

// Wider than any file system's time-stamp granule and clock skew between
// the kernel's coarse file times and the wall clock.
inline constexpr int64_t kRacyMarginNanos = 2'000'000'000;
// Past this many folders the cache starts afresh: a bound on memory, not a policy.
inline constexpr size_t kStatIdCacheFolders = 1u << 18;

// The remembered names of one folder's files; immutable once made.
class FolderIds {
 public:
  struct Entry {
    std::string name;
    FileStamp stamp;
    Ref ref;
  };
  explicit FolderIds(std::vector<Entry> entries);
  // The name remembered for the file `name` when its stamp is still `stamp`.
  std::optional<Ref> find(std::string_view name, const FileStamp& stamp) const;

 private:
  std::vector<Entry> entries_;  // by name
};

// Collects the names one look saw in one folder; any thread may add.
class FolderIdsBuilder {
 public:
  // Keeps `ref` for the file `name` whose content was read at `readAtNanos`
  // (wall clock, before the read began) with `stamp`, unless it is racy.
  void add(std::string_view name, const FileStamp& stamp, const Ref& ref, int64_t readAtNanos);
  std::shared_ptr<const FolderIds> build();

 private:
  std::mutex mutex_;
  std::vector<FolderIds::Entry> entries_;
};

class StatIdCache {
 public:
  // The names remembered for the folder at `path`; null when none.
  std::shared_ptr<const FolderIds> folder(std::string_view path) const;
  // Replaces what is remembered for the folder at `path`.
  void store(std::string_view path, std::shared_ptr<const FolderIds> ids);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const FolderIds>> folders_;
};

}  // namespace kelvora::git
