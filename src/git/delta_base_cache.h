// Recently rebuilt pack entries, so that the versions along one delta
// chain are not rebuilt from the whole object again for every object read.
// Keyed by pack and entry offset (a pack's name is the hash of its
// content, so a key never changes meaning); least recently used entries go
// first once the total size passes the byte budget. Thread safe: the lock is
// held only to find, insert or evict, never while an object is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "git/objects.h"
#include "git/ref.h"

namespace kelvora::git {

// The default budget of one repository's cache.
inline constexpr size_t kDeltaBaseCacheBytes = 64u << 20;

// The base pointers of a resolved delta chain, outermost first, as a shared
// list: each level of a chain adds one link in front of the list of the
// level below, so caching every level of a chain n deep costs n links, not
// n * n pointers.
struct ChainLink {
  ObjectPtr ptr;
  mutable std::shared_ptr<const ChainLink> next;
  // Unlinks iteratively: a chain may be thousands of links long.
  ~ChainLink();
};
using Chain = std::shared_ptr<const ChainLink>;

// The pointers of `chain`, outermost first.
std::vector<ObjectPtr> chainPointers(const Chain& chain);

// A pack entry with its delta chain resolved, as getObjectRaw reports it.
struct ResolvedEntry {
  ObjectType type = ObjectType::TypeBlob;
  uint64_t size = 0;  // the declared size (a delta's result size)
  std::string data;
  Chain chain;  // empty for a whole object
};

class DeltaBaseCache {
 public:
  explicit DeltaBaseCache(size_t budgetBytes = kDeltaBaseCacheBytes) : budget_(budgetBytes) {}

  // The entry at `offset` of pack `pack`, if cached; marks it recently used.
  std::shared_ptr<const ResolvedEntry> find(const Ref& pack, uint64_t offset);
  // Remembers an entry (one larger than the whole budget is not kept).
  void insert(const Ref& pack, uint64_t offset, std::shared_ptr<const ResolvedEntry> entry);
  // Bytes currently held.
  size_t bytes() const;

 private:
  struct Key {
    Ref pack;
    uint64_t offset;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const noexcept {
      return std::hash<Ref>()(key.pack) ^ (key.offset * 0x9E3779B97F4A7C15ull);
    }
  };
  struct Slot {
    Key key;
    std::shared_ptr<const ResolvedEntry> entry;
  };
  static size_t cost(const ResolvedEntry& entry);

  size_t budget_;
  mutable std::mutex mutex_;
  std::list<Slot> order_;  // most recently used first
  std::unordered_map<Key, std::list<Slot>::iterator, KeyHash> slots_;
  size_t bytes_ = 0;
};

}  // namespace kelvora::git
