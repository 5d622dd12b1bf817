/*
 * Keeps rebuilt pack entries in separately locked hash tables whose slots are also linked in use
 * order. A look-up or insert hashes its key once, picks a shard and works there under that shard's
 * lock, stamping the entry with a tick of the shared clock. An insert that leaves the shared byte
 * total over budget then compares the oldest tick each shard publishes and evicts from the lowest.
 * Links are slot indices, so moving an entry to another slot means repairing its neighbours.
 */
#include "git/store/delta_base_cache.h"

#include <cstring>

namespace kelvora::git {
namespace {

// Bookkeeping per entry beyond its bytes (the slot, the entry record).
constexpr size_t kSlotOverhead = 128;
constexpr int kInitialSlotsLog2 = 10;
constexpr uint64_t kFibonacci = 0x9E3779B97F4A7C15ull;

}  // namespace

DeltaBaseCache::DeltaBaseCache(size_t budgetBytes, size_t shards) : budget_(budgetBytes) {
  // shardOf divides by the shard count, so it must not be zero.
  if (shards == 0) shards = 1;
  for (size_t i = 0; i < shards; ++i) shards_.push_back(std::make_unique<Shard>(clock_));
}

// Computed again at eviction, and must give the same figure as at insertion, or bytes_ drifts.
size_t DeltaBaseCache::cost(const ResolvedEntry& entry) {
  return entry.data.size() + entry.chain.size() * sizeof(ObjectPtr) + kSlotOverhead;
}

// The high bits place a key within its shard's table, the low ones pick the shard.
uint64_t DeltaBaseCache::Key::hash() const {
  uint64_t packBits = 0;
  // Part of the pack's name is enough here: probe compares whole keys, so a collision only
  // lengthens the search.
  std::memcpy(&packBits, pack.bytes.data(), sizeof packBits);
  uint64_t mixed = (offset ^ packBits) * kFibonacci;
  // A product's low bits depend only on the low bits of its factors; folding high bits down lets
  // them influence the choice of shard too.
  return mixed ^ (mixed >> 29);
}

std::shared_ptr<const ResolvedEntry> DeltaBaseCache::find(const Ref& pack, uint64_t offset) {
  Key key{pack, offset};
  uint64_t hash = key.hash();
  return shardOf(hash).find(key, hash);
}

void DeltaBaseCache::insert(const Ref& pack, uint64_t offset, std::shared_ptr<const ResolvedEntry> entry) {
  size_t size = cost(*entry);
  if (size > budget_) return;
  Key key{pack, offset};
  uint64_t hash = key.hash();
  // Counted before it can be found, so that another thread evicting it
  // meanwhile never takes the count below what the shards hold.
  bytes_.fetch_add(size, std::memory_order_relaxed);
  if (!shardOf(hash).insert(key, hash, std::move(entry))) {
    bytes_.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  size_t total = bytes_.load(std::memory_order_relaxed);
  while (total > budget_) {
    Shard* oldest = nullptr;
    uint64_t oldestTick = UINT64_MAX;
    for (const auto& shard : shards_) {
      if (uint64_t tick = shard->oldestTick(); tick < oldestTick) {
        oldestTick = tick;
        oldest = shard.get();
      }
    }
    // Nothing is left to evict: the excess is other threads' inserts counted but not yet stored,
    // or evictions not yet subtracted.
    if (!oldest) return;
    // Released here, after the shard's lock.
    std::shared_ptr<const ResolvedEntry> evicted = oldest->evictOldest();
    if (!evicted) continue;  // another thread emptied that shard meanwhile
    size_t freed = cost(*evicted);
    total = bytes_.fetch_sub(freed, std::memory_order_relaxed) - freed;
  }
}

size_t DeltaBaseCache::bytes() const { return bytes_.load(std::memory_order_relaxed); }

size_t DeltaBaseCache::size() const {
  size_t total = 0;
  for (const auto& shard : shards_) total += shard->size();
  return total;
}

// Needs a non-empty table, and ends because at least half the slots are free.
uint32_t DeltaBaseCache::Shard::probe(const Key& key, uint64_t hash) const {
  uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
  uint32_t i = home(hash);
  while (slots_[i].entry && !(slots_[i].hash == hash && slots_[i].key == key)) i = (i + 1) & mask;
  return i;
}

void DeltaBaseCache::Shard::noteOldest() {
  oldestTick_.store(oldest_ == kNone ? UINT64_MAX : slots_[oldest_].tick, std::memory_order_relaxed);
}

void DeltaBaseCache::Shard::linkNewest(uint32_t i) {
  slots_[i].tick = clock_.fetch_add(1, std::memory_order_relaxed);
  slots_[i].older = newest_;
  slots_[i].newer = kNone;
  if (newest_ != kNone) slots_[newest_].newer = i;
  newest_ = i;
  if (oldest_ == kNone) oldest_ = i;
  noteOldest();
}

void DeltaBaseCache::Shard::unlink(uint32_t i) {
  Slot& slot = slots_[i];
  if (slot.newer != kNone) slots_[slot.newer].older = slot.older;
  else newest_ = slot.older;
  if (slot.older != kNone) slots_[slot.older].newer = slot.newer;
  else oldest_ = slot.newer;
  noteOldest();
}

// `to` must be empty and already unlinked. The tick travels with the entry, so the published
// oldest tick stays right.
void DeltaBaseCache::Shard::moveSlot(uint32_t from, uint32_t to) {
  Slot& moved = slots_[to];
  moved = std::move(slots_[from]);
  slots_[from].entry = nullptr;
  if (moved.newer != kNone) slots_[moved.newer].older = to;
  else newest_ = to;
  if (moved.older != kNone) slots_[moved.older].newer = to;
  else oldest_ = to;
}

std::shared_ptr<const ResolvedEntry> DeltaBaseCache::Shard::removeSlot(uint32_t i) {
  unlink(i);
  std::shared_ptr<const ResolvedEntry> removed = std::move(slots_[i].entry);
  slots_[i].entry = nullptr;
  --used_;
  // Backward shift: pull later members of the probe run into the hole, so
  // every entry stays reachable from its home slot without tombstones.
  uint32_t mask = static_cast<uint32_t>(slots_.size() - 1);
  uint32_t hole = i;
  for (uint32_t j = (i + 1) & mask; slots_[j].entry; j = (j + 1) & mask) {
    uint32_t h = home(slots_[j].hash);
    // Distances wrap around the table. With 8 slots, hole 6 and j 0, an entry whose home is 7
    // stays (1 < 2), since slot 6 lies before its home; one whose home is 6 moves (2 >= 2).
    if (((j - h) & mask) >= ((j - hole) & mask)) {
      moveSlot(j, hole);
      hole = j;
    }
  }
  return removed;
}

void DeltaBaseCache::Shard::grow() {
  std::vector<Slot> old = std::move(slots_);
  uint32_t oldest = oldest_;
  // 64 - shift_ is the current log2, so this doubles the table: shift 54 (1024 slots) gives 11, or
  // 2048.
  int log2 = old.empty() ? kInitialSlotsLog2 : 64 - shift_ + 1;
  slots_ = std::vector<Slot>(size_t{1} << log2);
  shift_ = 64 - log2;
  newest_ = oldest_ = kNone;
  // Re-inserted oldest first, so the use order survives.
  for (uint32_t i = oldest; i != kNone; i = old[i].newer) {
    uint32_t at = probe(old[i].key, old[i].hash);
    slots_[at].key = old[i].key;
    slots_[at].hash = old[i].hash;
    slots_[at].entry = std::move(old[i].entry);
    uint64_t tick = old[i].tick;
    linkNewest(at);
    // linkNewest gave a fresh tick; the old one is restored so that growing does not make this
    // shard's entries look recently used beside other shards'.
    slots_[at].tick = tick;
  }
  noteOldest();
}

std::shared_ptr<const ResolvedEntry> DeltaBaseCache::Shard::find(const Key& key, uint64_t hash) {
  std::lock_guard lock(mutex_);
  // Also covers a table not yet allocated, which probe could not search.
  if (used_ == 0) return nullptr;
  uint32_t i = probe(key, hash);
  if (!slots_[i].entry) return nullptr;
  // Even the shard's newest entry takes a fresh tick: other shards' entries
  // may have been used since.
  unlink(i);
  linkNewest(i);
  return slots_[i].entry;
}

bool DeltaBaseCache::Shard::insert(const Key& key, uint64_t hash, std::shared_ptr<const ResolvedEntry> entry) {
  std::lock_guard lock(mutex_);
  // Done before probing, since growing changes slot positions. With 1024 slots, the 513th entry
  // triggers it.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  uint32_t i = probe(key, hash);
  if (slots_[i].entry) return false;
  slots_[i].key = key;
  slots_[i].hash = hash;
  slots_[i].entry = std::move(entry);
  linkNewest(i);
  ++used_;
  return true;
}

std::shared_ptr<const ResolvedEntry> DeltaBaseCache::Shard::evictOldest() {
  std::lock_guard lock(mutex_);
  if (oldest_ == kNone) return nullptr;
  return removeSlot(oldest_);
}

size_t DeltaBaseCache::Shard::size() const {
  std::lock_guard lock(mutex_);
  return used_;
}

}  // namespace kelvora::git
