// git's index file (".git/index"), read and never written: for every
// tracked path the stat data git saw when it last hashed the file, and the
// object name it found. A file whose stat data still equals its entry's
// has that object name, unless the entry is racily clean (the file was
// modified at or after the index file itself was written: it may have
// changed again within the same time stamp), so it need not be read.
//
// Versions 2, 3 and 4 (path prefix compression) of SHA-1 repositories.
// Optional extensions (signature starting with "A".."Z") are skipped by
// their size; a required one, a bad checksum, an unknown version, entries
// out of order or any field past the end make the whole file unusable:
// the reader then falls back to reading files, never to a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/file_system.h"
#include "git/ref.h"

namespace kelvora::git {

// The stat data of one entry as git stores it: 32-bit fields, times split
// into seconds and nanoseconds.
struct IndexStat {
  std::uint32_t ctimeSeconds = 0, ctimeNanos = 0, mtimeSeconds = 0, mtimeNanos = 0;
  std::uint32_t inode = 0, mode = 0, size = 0;
};

struct IndexEntry {
  IndexStat stat;
  Ref ref;
  std::uint32_t pathStart = 0, pathLength = 0;  // in the index's path bytes
};

class IndexFolder;

class WorkingIndex {
 public:
  // The entries of `content` that can stand for a working file (merged,
  // a regular file or a symlink, neither skip-worktree nor intent-to-add);
  // absent when the file is unusable. `writtenNanos`: the index file's
  // modification time, for the racy test.
  static std::optional<WorkingIndex> parse(std::string_view content, std::int64_t writtenNanos);

  size_t size() const { return entries_.size(); }
  std::string_view path(const IndexEntry& entry) const { return std::string_view(paths_).substr(entry.pathStart, entry.pathLength); }
  const std::vector<IndexEntry>& entries() const { return entries_; }
  // The entries below the folder `relative` ("" for the root, else "a/b").
  IndexFolder folder(std::string_view relative) const;
  // The object name for the working file at `path` whose status is
  // `stamp` (a symlink when `isSymlink`), when the index vouches for it.
  std::optional<Ref> find(std::string_view path, const FileStamp& stamp, bool isSymlink) const;

 private:
  friend class IndexFolder;
  std::optional<Ref> vouch(const IndexEntry& entry, const FileStamp& stamp, bool isSymlink) const;

  std::string paths_;
  std::vector<IndexEntry> entries_;  // by path bytes
  std::uint32_t writtenSeconds_ = 0, writtenNanos_ = 0;
};

// A view of one folder's part of an index; the index must outlive it.
class IndexFolder {
 public:
  IndexFolder() = default;
  // As WorkingIndex::find, for the file `name` directly in the folder.
  std::optional<Ref> find(std::string_view name, const FileStamp& stamp, bool isSymlink) const;
  bool empty() const { return begin_ == end_; }

 private:
  friend class WorkingIndex;
  const WorkingIndex* index_ = nullptr;
  const IndexEntry* begin_ = nullptr;
  const IndexEntry* end_ = nullptr;
  size_t prefix_ = 0;  // bytes of "a/b/" every path in the range begins with
};

}  // namespace kelvora::git
