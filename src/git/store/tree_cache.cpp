/*
 * Works out a parsed tree's size and name order once, at construction, then keeps trees in
 * independent shards that evict the least recently used. The object name picks the shard for a
 * lookup or an insert. Under its mutex a shard keeps a list ordered by use, which holds the trees,
 * in step with a hash index of iterators into that list. Trees leave as shared pointers to const,
 * so an evicted one stays valid for whoever still holds it.
 */
#include "git/store/tree_cache.h"

#include <algorithm>
#include <numeric>

namespace kelvora::git {
namespace {

// Bookkeeping per entry and per tree beyond the name bytes.
constexpr size_t kEntryOverhead = sizeof(TreeEntry);
constexpr size_t kTreeOverhead = 160;

bool nameLess(const TreeEntry& a, const TreeEntry& b) { return a.name < b.name; }

}  // namespace

ParsedTree::ParsedTree(std::vector<TreeEntry> stored) : entries(std::move(stored)) {
  cost_ = kTreeOverhead;
  for (const TreeEntry& entry : entries) {
    cost_ += kEntryOverhead;
    if (entry.name.size() >= sizeof(std::string)) cost_ += entry.name.size() + 1;  // past the inline buffer
  }
  if (std::is_sorted(entries.begin(), entries.end(), nameLess)) return;
  cost_ += entries.size() * sizeof(uint32_t);
  // Stored "foo.c", then folder "foo" (sorted as "foo/") gives nameOrder {1, 0}, since "foo" comes
  // first by plain name.
  nameOrder.resize(entries.size());
  std::iota(nameOrder.begin(), nameOrder.end(), 0u);
  // Ties (a damaged tree may repeat a name) keep stored order.
  std::sort(nameOrder.begin(), nameOrder.end(), [&](uint32_t a, uint32_t b) {
    int order = entries[a].name.compare(entries[b].name);
    return order != 0 ? order < 0 : a < b;
  });
}

TreeCache::TreeCache(size_t budgetBytes, size_t shards) {
  if (shards == 0) shards = 1;
  for (size_t i = 0; i < shards; ++i) shards_.push_back(std::make_unique<Shard>(budgetBytes / shards));
}

TreeCache::Shard& TreeCache::shardOf(const Ref& ref) {
  // The first bytes feed the hash tables inside the shards; the last one picks the shard.
  return *shards_[ref.bytes[kRefBytes - 1] % shards_.size()];
}

std::shared_ptr<const ParsedTree> TreeCache::find(const Ref& ref) { return shardOf(ref).find(ref); }

void TreeCache::insert(const Ref& ref, std::shared_ptr<const ParsedTree> tree) {
  shardOf(ref).insert(ref, std::move(tree));
}

size_t TreeCache::bytes() const {
  size_t total = 0;
  for (const auto& shard : shards_) total += shard->bytes();
  return total;
}

std::shared_ptr<const ParsedTree> TreeCache::Shard::find(const Ref& ref) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(ref);
  if (found == index_.end()) return nullptr;
  // Splicing relinks the node without invalidating its iterator, so index_ needs no update.
  use_.splice(use_.begin(), use_, found->second);
  return found->second->second;
}

void TreeCache::Shard::insert(const Ref& ref, std::shared_ptr<const ParsedTree> tree) {
  size_t size = tree->cost();
  if (size > budget_) return;
  Use evicted;  // released after the lock
  std::lock_guard lock(mutex_);
  // The tree already held stays; a second node for the same name would be counted twice in bytes_.
  if (index_.contains(ref)) return;
  use_.emplace_front(ref, std::move(tree));
  index_.emplace(ref, use_.begin());
  bytes_ += size;
  // Stops before reaching the new tree at the front, which fits the budget by itself.
  while (bytes_ > budget_) {
    auto oldest = std::prev(use_.end());
    bytes_ -= oldest->second->cost();
    index_.erase(oldest->first);
    evicted.splice(evicted.begin(), use_, oldest);
  }
}

size_t TreeCache::Shard::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace kelvora::git
