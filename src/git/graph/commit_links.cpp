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
size_t slotOf(const Ref& commit) {
  size_t word = 0;
  std::memcpy(&word, commit.bytes.data(), sizeof word);
  return word & (kCommitLinkSlots - 1);
}

}  // namespace

CommitLinkTable::~CommitLinkTable() { std::free(slots_.load()); }

std::optional<CommitLinks> CommitLinkTable::find(const Ref& commit) const {
  const Slot* slots = slots_.load(std::memory_order_acquire);
  if (slots == nullptr || commit == Ref{}) return std::nullopt;
  const size_t at = slotOf(commit);
  std::lock_guard lock(lockOf(at));
  const Slot& slot = slots[at];
  if (slot.commit != commit) return std::nullopt;
  return CommitLinks{slot.tree, slot.hasParent ? std::optional(slot.parent) : std::nullopt};
}

void CommitLinkTable::prefetch(const Ref& commit) const {
  const Slot* slots = slots_.load(std::memory_order_acquire);
  if (slots != nullptr) __builtin_prefetch(&slots[slotOf(commit)]);
}

void CommitLinkTable::insert(const Ref& commit, const CommitLinks& links) {
  std::call_once(allocated_, [this] {
    void* memory = std::calloc(kCommitLinkSlots, sizeof(Slot));
    if (memory == nullptr) throw std::bad_alloc();
    slots_.store(static_cast<Slot*>(memory), std::memory_order_release);
  });
  Slot* slots = slots_.load(std::memory_order_acquire);
  const size_t at = slotOf(commit);
  std::lock_guard lock(lockOf(at));
  slots[at] = Slot{commit, links.tree, links.firstParent.value_or(Ref{}), links.firstParent.has_value()};
}

}  // namespace kelvora::git
