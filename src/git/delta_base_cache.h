// Recently rebuilt pack entries, so that the versions along one delta
// chain are not rebuilt from the whole object again for every object read.
// Keyed by pack and entry offset (a pack's name is the hash of its
// content, so a key never changes meaning); least recently used entries go
// first once the total size passes the byte budget. Thread safe: the lock is
// held only to find, insert or evict, never while an object is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "git/objects.h"
#include "git/ref.h"

namespace kelvora::git {

// The default budget of one repository's cache.
inline constexpr size_t kDeltaBaseCacheBytes = 64u << 20;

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

// Shards of the cache, each with its own lock and its share of the budget,
// so that threads reading different objects rarely wait for each other.
inline constexpr size_t kDeltaBaseCacheShards = 16;

// Each shard is an open-addressing table (linear probing, backward-shift
// removal) whose slots are also linked in use order, so a look-up touches
// one or two cache lines and needs no allocation. Within a shard the least
// recently used entries go first.
class DeltaBaseCache {
 public:
  explicit DeltaBaseCache(size_t budgetBytes = kDeltaBaseCacheBytes, size_t shards = kDeltaBaseCacheShards);

  // The entry at `offset` of pack `pack`, if cached; marks it recently used.
  std::shared_ptr<const ResolvedEntry> find(const Ref& pack, uint64_t offset);
  // Remembers an entry (one larger than a shard's budget is not kept); the
  // least recently used entries of its shard go while the shard passes its budget.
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
    explicit Shard(size_t budget) : budget_(budget) {}
    std::shared_ptr<const ResolvedEntry> find(const Key& key, uint64_t hash);
    void insert(const Key& key, uint64_t hash, std::shared_ptr<const ResolvedEntry> entry);
    size_t bytes() const;
    size_t size() const;

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Slot {
      Key key;
      uint64_t hash = 0;
      std::shared_ptr<const ResolvedEntry> entry;  // empty slot when null
      uint32_t newer = kNone, older = kNone;       // use order
    };
    uint32_t home(uint64_t hash) const { return static_cast<uint32_t>(hash >> shift_); }
    // The slot holding `key`, or the empty slot where it would go.
    uint32_t probe(const Key& key, uint64_t hash) const;
    void linkNewest(uint32_t i);
    void unlink(uint32_t i);
    void moveSlot(uint32_t from, uint32_t to);
    std::shared_ptr<const ResolvedEntry> removeSlot(uint32_t i);
    void grow();

    size_t budget_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;  // a power of two long, at most half full
    int shift_ = 64;           // 64 - log2(slots_.size())
    uint32_t newest_ = kNone, oldest_ = kNone;
    size_t used_ = 0;
    size_t bytes_ = 0;
  };
  static size_t cost(const ResolvedEntry& entry);
  Shard& shardOf(uint64_t hash) { return *shards_[hash % shards_.size()]; }

  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kelvora::git
