// Recently rebuilt pack entries, so that the versions along one delta
// chain are not rebuilt from the whole object again for every object read.
// Keyed by pack and entry offset (a pack's name is the hash of its
// content, so a key never changes meaning); least recently used entries go
// first once the total size passes the byte budget. Thread safe: a lock is
// held only to find, insert or evict, never while an object is built.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "git/object/objects.h"
#include "git/object/ref.h"

namespace kelvora::git {

// The default budget of one repository's cache, git's own: on deep chains of
// large blobs a larger one saves nothing, a smaller one rebuilds more.
inline constexpr size_t kDeltaBaseCacheBytes = 96u << 20;

// Levels whose chain holds more pointers than this are not kept: their
// pointer lists would cost more than rebuilding (chains that deep are rare).
inline constexpr size_t kMaxCachedChain = 512;

// A pack entry with its delta chain resolved, as getObjectRaw reports it.
struct ResolvedEntry {
  ObjectType type = ObjectType::TypeBlob;
  uint64_t size = 0;  // the declared size (a delta's result size)
  std::string data;
  std::vector<ObjectPtr> chain;  // outermost first; empty for a whole object
};

// Shards of the cache, each with its own lock, so that threads reading
// different objects rarely wait for each other.
inline constexpr size_t kDeltaBaseCacheShards = 16;

// Each shard is an open-addressing table (linear probing, backward-shift
// removal) whose slots are also linked in use order, so a look-up touches
// one or two cache lines and needs no allocation. The budget is the whole
// cache's, not a share per shard: one large file's versions (a few MiB
// each) land in every shard, and a shard's share would drop them or push
// each other out. Every use takes a tick of one counter, and eviction takes
// the oldest entry of the shard whose oldest is oldest, so the cache as a
// whole behaves like one list in use order.
class DeltaBaseCache {
 public:
  explicit DeltaBaseCache(size_t budgetBytes = kDeltaBaseCacheBytes, size_t shards = kDeltaBaseCacheShards);

  // The entry at `offset` of pack `pack`, if cached; marks it recently used.
  std::shared_ptr<const ResolvedEntry> find(const Ref& pack, uint64_t offset);
  // Remembers an entry (one larger than the whole budget is not kept); the
  // least recently used entries go while the cache passes its budget.
  void insert(const Ref& pack, uint64_t offset, std::shared_ptr<const ResolvedEntry> entry);
  // Bytes currently held.
  size_t bytes() const;
  // Entries currently held.
  size_t size() const;

 private:
  struct Key {
    Ref pack;
    uint64_t offset = 0;
    bool operator==(const Key&) const = default;
    uint64_t hash() const;
  };
  class Shard {
   public:
    explicit Shard(std::atomic<uint64_t>& clock) : clock_(clock) {}
    std::shared_ptr<const ResolvedEntry> find(const Key& key, uint64_t hash);
    // False (nothing stored) when the key is already there.
    bool insert(const Key& key, uint64_t hash, std::shared_ptr<const ResolvedEntry> entry);
    // Removes the least recently used entry; null when the shard is empty.
    std::shared_ptr<const ResolvedEntry> evictOldest();
    // The tick of the least recently used entry, UINT64_MAX when empty; read without the lock.
    uint64_t oldestTick() const { return oldestTick_.load(std::memory_order_relaxed); }
    size_t size() const;

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Slot {
      Key key;
      uint64_t hash = 0;
      std::shared_ptr<const ResolvedEntry> entry;  // empty slot when null
      uint32_t newer = kNone, older = kNone;       // use order
      uint64_t tick = 0;                           // of the last use
    };
    uint32_t home(uint64_t hash) const { return static_cast<uint32_t>(hash >> shift_); }
    // The slot holding `key`, or the empty slot where it would go.
    uint32_t probe(const Key& key, uint64_t hash) const;
    void linkNewest(uint32_t i);
    void noteOldest();
    void unlink(uint32_t i);
    void moveSlot(uint32_t from, uint32_t to);
    std::shared_ptr<const ResolvedEntry> removeSlot(uint32_t i);
    void grow();

    std::atomic<uint64_t>& clock_;
    std::atomic<uint64_t> oldestTick_{UINT64_MAX};
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;  // a power of two long, at most half full
    int shift_ = 64;           // 64 - log2(slots_.size())
    uint32_t newest_ = kNone, oldest_ = kNone;
    size_t used_ = 0;
  };
  static size_t cost(const ResolvedEntry& entry);
  Shard& shardOf(uint64_t hash) { return *shards_[hash % shards_.size()]; }

  size_t budget_;
  std::atomic<uint64_t> clock_{0};
  std::atomic<size_t> bytes_{0};
  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kelvora::git
