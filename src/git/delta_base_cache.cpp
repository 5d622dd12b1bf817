#include "git/delta_base_cache.h"

namespace kelvora::git {
namespace {

// Bookkeeping per entry beyond its bytes (slot, map node, chain).
constexpr size_t kSlotOverhead = 128;

}  // namespace

ChainLink::~ChainLink() {
  Chain rest = std::move(next);
  // While this is the only owner of the next link, detach its tail before it
  // dies, so no destructor runs inside another one.
  while (rest && rest.use_count() == 1) rest = std::move(rest->next);
}

std::vector<ObjectPtr> chainPointers(const Chain& chain) {
  std::vector<ObjectPtr> pointers;
  for (const ChainLink* link = chain.get(); link; link = link->next.get()) pointers.push_back(link->ptr);
  return pointers;
}

size_t DeltaBaseCache::cost(const ResolvedEntry& entry) {
  // One chain link is the entry's own; the rest is shared with its base.
  return entry.data.size() + (entry.chain ? sizeof(ChainLink) : 0) + kSlotOverhead;
}

std::shared_ptr<const ResolvedEntry> DeltaBaseCache::find(const Ref& pack, uint64_t offset) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(Key{pack, offset});
  if (found == slots_.end()) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->entry;
}

void DeltaBaseCache::insert(const Ref& pack, uint64_t offset, std::shared_ptr<const ResolvedEntry> entry) {
  size_t size = cost(*entry);
  if (size > budget_) return;
  // Entries evicted here are released after the lock, by the vector's destructor.
  std::vector<std::shared_ptr<const ResolvedEntry>> evicted;
  std::lock_guard lock(mutex_);
  Key key{pack, offset};
  auto [slot, added] = slots_.try_emplace(key);
  if (!added) return;
  order_.push_front(Slot{key, std::move(entry)});
  slot->second = order_.begin();
  bytes_ += size;
  while (bytes_ > budget_) {
    Slot& last = order_.back();
    bytes_ -= cost(*last.entry);
    slots_.erase(last.key);
    evicted.push_back(std::move(last.entry));
    order_.pop_back();
  }
}

size_t DeltaBaseCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace kelvora::git
