// What walks down first parents learnt of commits, kept for the later walks
// of any request on a repository without git's commit-graph: per commit its
// root tree and first parent, so that a walk over commits met before reads
// none of them again, as a walk on the graph's rows reads none.
//
// Bounded, and sized by what walks met: each commit sits in the slot its
// name picks, a newer commit taking an older one's slot. The slots start at
// kFirstCommitLinkSlots and double whenever half of them are taken, up to
// kMaxCommitLinkSlots; a slot is 61 bytes, so the table takes about 120
// bytes per commit walked, at most 30.5 MiB, and nothing on a repository
// never walked without a graph.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "git/object/ref.h"

namespace kelvora::git {

inline constexpr size_t kFirstCommitLinkSlots = size_t{1} << 12;
inline constexpr size_t kMaxCommitLinkSlots = size_t{1} << 19;

struct CommitLinks {
  Ref tree;
  std::optional<Ref> firstParent;  // absent for a root commit
  bool operator==(const CommitLinks&) const = default;
};

class CommitLinkTable {
 public:
  CommitLinkTable() = default;
  ~CommitLinkTable();
  CommitLinkTable(const CommitLinkTable&) = delete;
  CommitLinkTable& operator=(const CommitLinkTable&) = delete;

  std::optional<CommitLinks> find(const Ref& commit) const;
  void insert(const Ref& commit, const CommitLinks& links);
  // Starts fetching the slot of a commit about to be asked for: a walk
  // knows the next parent a tree read ahead of asking, and a slot is
  // a cache miss anywhere in the table.
  void prefetch(const Ref& commit) const;
  // The slots there are now.
  size_t capacity() const;

 private:
  struct Slot;
  static constexpr size_t kLocks = 64;
  std::mutex& lockOf(size_t slot) const { return locks_[slot % kLocks]; }
  // Doubles the slots (or makes the first ones) unless another thread just did.
  void grow(size_t seen);

  // Shared while slots are read or written, exclusive while they are replaced.
  mutable std::shared_mutex resize_;
  mutable std::array<std::mutex, kLocks> locks_;
  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  std::atomic<size_t> taken_{0};
};

}  // namespace kelvora::git
