// Parsed trees shared by every query of one repository. A tree diff, a path
// lookup and a file history read the same folders again and again (every
// step of a history walks the root tree and the folders along the path), so
// each tree is parsed once and kept, keyed by its object name (which never
// changes meaning), least recently used going first once the total size
// passes the byte budget. Sharded, each shard with its own short lock, held
// only to find, insert or evict, never while a tree is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/object/objects.h"
#include "git/object/ref.h"

namespace kelvora::git {

inline constexpr size_t kTreeCacheBytes = 64u << 20;
// Few enough shards that one shard (a share of the budget) holds a folder of 100000 entries.
inline constexpr size_t kTreeCacheShards = 8;

// One tree as parsed once: its entries in stored order, and their order by
// name (unsigned bytes, a name before every longer name it starts), which is
// the order the tree diff walks. git stores entries nearly in that order
// (it sorts a folder as if its name ended in "/"), so most trees need no
// separate permutation.
struct ParsedTree {
  std::vector<TreeEntry> entries;  // stored order
  std::vector<uint32_t> nameOrder;  // positions in `entries` by name; empty when stored order is name order

  explicit ParsedTree(std::vector<TreeEntry> stored);
  size_t size() const { return entries.size(); }
  // The i-th entry in name order.
  const TreeEntry& byName(size_t i) const { return nameOrder.empty() ? entries[i] : entries[nameOrder[i]]; }
  // Bytes held, for the cache budget.
  size_t cost() const { return cost_; }

 private:
  size_t cost_ = 0;
};

class TreeCache {
 public:
  explicit TreeCache(size_t budgetBytes = kTreeCacheBytes, size_t shards = kTreeCacheShards);

  std::shared_ptr<const ParsedTree> find(const Ref& ref);
  // Remembers a tree (one larger than a shard's budget is not kept).
  void insert(const Ref& ref, std::shared_ptr<const ParsedTree> tree);
  size_t bytes() const;

 private:
  class Shard {
   public:
    explicit Shard(size_t budget) : budget_(budget) {}
    std::shared_ptr<const ParsedTree> find(const Ref& ref);
    void insert(const Ref& ref, std::shared_ptr<const ParsedTree> tree);
    size_t bytes() const;

   private:
    using Use = std::list<std::pair<Ref, std::shared_ptr<const ParsedTree>>>;  // newest first
    size_t budget_;
    mutable std::mutex mutex_;
    Use use_;
    std::unordered_map<Ref, Use::iterator> index_;
    size_t bytes_ = 0;
  };
  Shard& shardOf(const Ref& ref);

  std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace kelvora::git
