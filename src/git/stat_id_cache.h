// Object names of working-copy files, remembered by their file-system stamp
// (device, inode, size, change and modification times), so an unchanged
// file need not be read and hashed again on the next look. git's index
// keeps the same data for the same reason.
//
// The racy case: a file written again within the time-stamp granule of the
// moment it was hashed keeps its stamp while its content changed. So a name
// is kept only for a file whose modification time lies safely before the
// moment its content was read (kRacyMarginNanos), as git treats an entry no
// older than its index file as racily clean and compares the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/file_system.h"
#include "git/ref.h"

namespace kelvora::git {

// Wider than any file system's time-stamp granule and clock skew between
// the kernel's coarse file times and the wall clock.
inline constexpr int64_t kRacyMarginNanos = 2'000'000'000;
// Past this many names a shard starts afresh: a bound on memory, not a policy.
inline constexpr size_t kStatIdCacheEntries = 1u << 21;
inline constexpr size_t kStatIdCacheShards = 16;

class StatIdCache {
 public:
  StatIdCache();
  // The name remembered for `path` when its stamp is still `stamp`.
  std::optional<Ref> find(std::string_view path, const FileStamp& stamp) const;
  // Remembers the name of content read at `readAtNanos` (wall clock, before
  // the read began) from a file with `stamp`; a racy file is not kept.
  void insert(std::string_view path, const FileStamp& stamp, const Ref& ref, int64_t readAtNanos);

 private:
  struct Entry {
    FileStamp stamp;
    Ref ref;
  };
  // Looked up by string_view without making a string.
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
  };
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, Entry, PathHash, std::equal_to<>> entries;
  };
  Shard& shardOf(std::string_view path) const;
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kelvora::git
