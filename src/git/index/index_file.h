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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/io/file_system.h"
#include "git/object/ref.h"
#include "git/store/tree_cache.h"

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
  // The tree of the folder `relative` made from the index's entries, when
  // the index's cache-tree ("TREE" extension) still names `ref` for that
  // folder: the tree object then holds exactly those entries, and need not
  // be read. Null otherwise (index_trees.cpp).
  std::shared_ptr<const ParsedTree> treeAt(std::string_view relative, const Ref& ref) const;
  // Whether the cache-tree names `ref` for the folder (treeAt then makes the tree unless its entries are odd).
  bool holdsTree(std::string_view relative, const Ref& ref) const;

 private:
  friend class IndexFolder;
  std::optional<Ref> vouch(const IndexEntry& entry, const FileStamp& stamp, bool isSymlink) const;

  // Every entry as trees hold it: merged and not intent-to-add (`inTree`), with its mode.
  struct TreeItem {
    std::uint32_t pathStart = 0, pathLength = 0;
    std::int32_t mode = 0;
    Ref ref;
    bool inTree = false;
  };
  std::string_view itemPath(const TreeItem& item) const { return std::string_view(paths_).substr(item.pathStart, item.pathLength); }

  std::string paths_;
  std::vector<IndexEntry> entries_;  // by path bytes
  std::vector<TreeItem> items_;      // every entry, in index order
  std::unordered_map<std::string, Ref> cachedTrees_;  // folder -> tree, for valid cache-tree nodes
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
