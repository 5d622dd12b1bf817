/*
 * Keeps object names by path in separately locked shards, so lookups in different shards do not
 * wait for each other.
 */
#include "git/stat_id_cache.h"

#include <functional>

namespace kelvora::git {

StatIdCache::StatIdCache() {
  for (size_t i = 0; i < kStatIdCacheShards; ++i) shards_.push_back(std::make_unique<Shard>());
}

StatIdCache::Shard& StatIdCache::shardOf(std::string_view path) const {
  // The high bits pick the shard; the table inside uses the low ones.
  return *shards_[(PathHash{}(path) >> 48) % shards_.size()];
}

std::optional<Ref> StatIdCache::find(std::string_view path, const FileStamp& stamp) const {
  Shard& shard = shardOf(path);
  std::lock_guard lock(shard.mutex);
  auto found = shard.entries.find(path);
  if (found == shard.entries.end() || !(found->second.stamp == stamp)) return std::nullopt;
  return found->second.ref;
}

void StatIdCache::insert(std::string_view path, const FileStamp& stamp, const Ref& ref, int64_t readAtNanos) {
  // With the 2 s margin, content read at 10 s is kept only if both times lie before 8 s; the
  // change time also catches a modification time set back.
  if (stamp.mtimeNanos + kRacyMarginNanos >= readAtNanos || stamp.ctimeNanos + kRacyMarginNanos >= readAtNanos) {
    return;
  }
  Shard& shard = shardOf(path);
  std::lock_guard lock(shard.mutex);
  // A shard holds at most 2097152 / 16 = 131072 names; a full one is emptied even when `path` is
  // already in it.
  if (shard.entries.size() >= kStatIdCacheEntries / kStatIdCacheShards) shard.entries.clear();
  shard.entries.insert_or_assign(std::string(path), Entry{stamp, ref});
}

}  // namespace kelvora::git
