// The commit-graph file that git writes beside the objects
// (objects/info/commit-graph): for every commit it lists, the root tree and
// the position of each parent in the same table. A walk down first parents
// then steps from row to row without inflating commits or searching the pack
// indexes for them, which is most of what such a walk costs.
//
// Layout (all numbers big-endian): "CGPH", version 1, hash version 1 (SHA-1),
// chunk count C, base graph count; C + 1 chunk entries (4-byte id, 8-byte
// offset; the last one only ends the previous chunk); the chunks OIDF (256
// cumulative counts by first byte), OIDL (the commit names, sorted) and CDAT
// (per commit: root tree, first and second parent position, generation and
// time), then the SHA-1 of all the bytes before it. A file that does not
// hold exactly this, whose checksum does not match (logged), or is a part of
// a split chain, is not used: the graph only ever saves work, nothing
// depends on it.
// The optional chunks BIDX (per commit, the cumulative end of its filter)
// and BDAT (a 12-byte header: hash version, hashes per path, bits per entry;
// then the filters) hold the changed-path filters (changed_paths.h); damaged
// ones are left unread and the rest of the graph still serves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/graph/changed_paths.h"
#include "git/object/ref.h"
#include "git/io/stamped_file.h"

namespace kelvora::git {

class CommitGraph {
 public:
  // The graph of a file's content; an empty graph (finding nothing) when the
  // file is missing or is anything but a well-formed single commit-graph.
  static std::shared_ptr<const CommitGraph> parse(std::optional<std::string_view> content);

  // The row of `commit`; absent when the graph does not list it.
  std::optional<uint32_t> position(const Ref& commit) const;
  Ref commitAt(uint32_t position) const;
  Ref treeAt(uint32_t position) const;
  // The row of the first parent; absent for a commit without parents.
  std::optional<uint32_t> firstParentAt(uint32_t position) const;
  // The number of rows: no first-parent chain of a sound graph is longer, so
  // a walk that gets further has met a cycle that only a damaged file holds.
  uint32_t size() const { return count_; }

  // Whether the file holds changed-path filters.
  bool hasChangedPaths() const { return filters_ != 0; }
  // False when the row's commit certainly left the path of `keys`
  // (changedPathKeys) as its first parent has it; true when it may have
  // changed it, and always when there are no filters or no keys.
  bool mayChangePath(uint32_t position, const std::vector<ChangedPathKey>& keys) const;

 private:
  std::string bytes_;
  uint32_t count_ = 0;
  size_t fanout_ = 0;  // offsets of the chunks in bytes_
  size_t names_ = 0;
  size_t data_ = 0;
  size_t filterEnds_ = 0;  // BIDX; 0 without filters
  size_t filters_ = 0;     // the first filter in BDAT; 0 without filters
  uint32_t hashes_ = 0;
};

// The current commit-graph of one repository, re-read whenever the file changes.
class CommitGraphCache {
 public:
  CommitGraphCache();
  std::shared_ptr<const CommitGraph> get(std::string_view gitDir);

 private:
  StampedFile<CommitGraph> file_;
};

}  // namespace kelvora::git
