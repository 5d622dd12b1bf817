/*
 * Keeps commit links in a direct-mapped array: a name is compared with one slot only, and there is
 * no probing. Lookups and inserts hold the resize lock shared, then the mutex of their slot's
 * stripe. Growing holds the resize lock exclusively, so it can move slots without the stripes.
 */
#include "git/graph/commit_links.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvora::git {

// Trivial, so that calloc's zero pages are empty slots (no commit is named
// by twenty zero bytes) and stay untouched until a commit lands in them.
struct CommitLinkTable::Slot {
  Ref commit;
  Ref tree;
  Ref parent;
  bool hasParent;
};

namespace {

// Object names are hashes: their first bytes pick a slot evenly.
size_t slotOf(const Ref& commit, size_t capacity) {
  size_t word = 0;
  std::memcpy(&word, commit.bytes.data(), sizeof word);
  // The mask works as a modulo because capacities are powers of two: with 4096 slots it keeps the
  // low 12 bits.
  return word & (capacity - 1);
}

}  // namespace

CommitLinkTable::~CommitLinkTable() { std::free(slots_); }

size_t CommitLinkTable::capacity() const {
  std::shared_lock lock(resize_);
  return capacity_;
}

std::optional<CommitLinks> CommitLinkTable::find(const Ref& commit) const {
  std::shared_lock lock(resize_);
  if (slots_ == nullptr || commit == Ref{}) return std::nullopt;
  const size_t at = slotOf(commit, capacity_);
  // The shared lock admits concurrent inserts, so the slot's stripe keeps this copy from being
  // torn; slots 3 and 67 share one.
  std::lock_guard slotLock(lockOf(at));
  const Slot& slot = slots_[at];
  if (slot.commit != commit) return std::nullopt;
  return CommitLinks{slot.tree, slot.hasParent ? std::optional(slot.parent) : std::nullopt};
}

void CommitLinkTable::prefetch(const Ref& commit) const {
  std::shared_lock lock(resize_);
  if (slots_ != nullptr) __builtin_prefetch(&slots_[slotOf(commit, capacity_)]);
}

void CommitLinkTable::insert(const Ref& commit, const CommitLinks& links) {
  if (commit == Ref{}) return;
  for (;;) {
    size_t seen = 0;
    {
      std::shared_lock lock(resize_);
      seen = capacity_;
      if (slots_ != nullptr && (taken_.load(std::memory_order_relaxed) < capacity_ / 2 ||
                                capacity_ == kMaxCommitLinkSlots)) {
        const size_t at = slotOf(commit, capacity_);
        std::lock_guard slotLock(lockOf(at));
        Slot& slot = slots_[at];
        // Overwriting another commit leaves the count alone, since it counts occupied slots, not
        // inserts.
        if (slot.commit == Ref{}) taken_.fetch_add(1, std::memory_order_relaxed);
        slot = Slot{commit, links.tree, links.firstParent.value_or(Ref{}), links.firstParent.has_value()};
        return;
      }
    }
    // The shared lock has been released by now; grow needs it exclusively and would otherwise
    // deadlock. The loop then picks a slot afresh.
    grow(seen);
  }
}

void CommitLinkTable::grow(size_t seen) {
  std::unique_lock lock(resize_);
  if (capacity_ != seen) return;
  const size_t capacity = capacity_ == 0 ? kFirstCommitLinkSlots : capacity_ * 2;
  auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  // Thrown before any member changes, so the old table stays usable.
  if (slots == nullptr) throw std::bad_alloc();
  size_t taken = 0;
  for (size_t i = 0; i < capacity_; ++i) {
    const Slot& old = slots_[i];
    if (old.commit == Ref{}) continue;
    Slot& slot = slots[slotOf(old.commit, capacity)];
    if (slot.commit == Ref{}) ++taken;
    slot = old;
  }
  std::free(slots_);
  slots_ = slots;
  capacity_ = capacity;
  taken_.store(taken, std::memory_order_relaxed);
}

}  // namespace kelvora::git
