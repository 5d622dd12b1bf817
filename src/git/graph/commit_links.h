// What walks down first parents learnt of commits, kept for the later walks
// of any request on a repository without git's commit-graph: per commit its
// root tree and first parent, so that a walk over commits met before reads
// none of them again, as a walk on the graph's rows reads none.
//
// Bounded: a fixed number of slots, each commit in the one its name picks,
// a newer commit taking an older one's slot. The slots are allocated at the
// first insert and their pages come as commits fill them: at most
// kCommitLinkSlots x sizeof(slot) (61 bytes), 30.5 MiB, reached after some
// hundred thousand commits walked; a repository never walked without a
// graph costs nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>

#include "git/object/ref.h"

namespace kelvora::git {

inline constexpr size_t kCommitLinkSlots = size_t{1} << 19;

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

 private:
  struct Slot;
  static constexpr size_t kLocks = 64;
  std::mutex& lockOf(size_t slot) const { return locks_[slot % kLocks]; }

  mutable std::array<std::mutex, kLocks> locks_;
  std::once_flag allocated_;
  std::atomic<Slot*> slots_{nullptr};
};

}  // namespace kelvora::git
