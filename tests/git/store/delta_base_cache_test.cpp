/*
 * Checks a least recently used cache of resolved entries, keyed by pack and offset and bounded by
 * bytes. An entry costs its data length plus 128, so the budgets here are written as a number of
 * entries times that cost. The second constructor argument is the number of shards, which must not
 * change what is kept: the same operations are compared with one plain list, and threads then
 * check the byte count under contention.
 */
#include "git/store/delta_base_cache.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>
#include <thread>

namespace kelvora::git {
namespace {

std::shared_ptr<const ResolvedEntry> entryOf(size_t bytes, char fill) {
  return std::make_shared<const ResolvedEntry>(ResolvedEntry{ObjectType::TypeBlob, bytes, std::string(bytes, fill), {}});
}

TEST(DeltaBaseCache, KeepsTheMostRecentlyUsedWithinItsBudget) {
  Ref pack = refFromHexString(std::string(40, 'a'));
  // Room for exactly three entries of 1128 bytes, 3384 in all, so the fourth insert must evict
  // one.
  DeltaBaseCache cache(3 * (1000 + 128), 1);
  cache.insert(pack, 1, entryOf(1000, '1'));
  cache.insert(pack, 2, entryOf(1000, '2'));
  cache.insert(pack, 3, entryOf(1000, '3'));
  ASSERT_TRUE(cache.find(pack, 1));  // now 2 is the least recently used
  cache.insert(pack, 4, entryOf(1000, '4'));
  EXPECT_FALSE(cache.find(pack, 2));
  EXPECT_EQ(cache.find(pack, 1)->data[0], '1');
  EXPECT_TRUE(cache.find(pack, 3) && cache.find(pack, 4));
  EXPECT_FALSE(cache.find(refFromHexString(std::string(40, 'b')), 1)) << "another pack, same offset";
  // Costs 4128 of a 3384 byte budget. It is refused without evicting the others, as the final size
  // of 3 shows.
  cache.insert(pack, 5, entryOf(4000, '5'));
  EXPECT_FALSE(cache.find(pack, 5)) << "larger than the whole budget";
  EXPECT_EQ(cache.size(), 3u);
}

// Random inserts and finds against a plain list kept in use order: sharded
// or not, the cache is one list.
class DeltaBaseCacheShards : public testing::TestWithParam<size_t> {};

TEST_P(DeltaBaseCacheShards, BehaveLikeOneLruListUnderManyOperations) {
  constexpr size_t kEntry = 10, kCost = kEntry + 128, kCapacity = 300;
  Ref packs[2] = {refFromHexString(std::string(40, 'c')), refFromHexString(std::string(40, 'd'))};
  DeltaBaseCache cache(kCapacity * kCost, GetParam());
  std::list<std::pair<int, uint64_t>> model;  // most recent first
  // The fixed seed repeats the same sequence, so a failing step can be reproduced.
  std::mt19937 random(5);
  for (int step = 0; step < 200000; ++step) {
    int p = random() % 2;
    // Two packs with 2000 offsets make 4000 keys for 300 places, which keeps eviction going.
    uint64_t offset = random() % 2000;
    auto inModel = std::find(model.begin(), model.end(), std::pair{p, offset});
    if (random() % 2) {
      bool found = cache.find(packs[p], offset) != nullptr;
      ASSERT_EQ(found, inModel != model.end()) << step;
      // A hit makes the entry the most recent. splice moves the node without copying it.
      if (found) model.splice(model.begin(), model, inModel);
    } else {
      cache.insert(packs[p], offset, entryOf(kEntry, 'x'));
      // Inserting a key that is already present does not renew its place; only a find does.
      if (inModel == model.end()) {
        model.emplace_front(p, offset);
        if (model.size() > kCapacity) model.pop_back();
      }
    }
  }
  EXPECT_EQ(cache.size(), model.size());
  // All entries cost 138 bytes, so the byte count must follow the entry count exactly.
  EXPECT_EQ(cache.bytes(), model.size() * kCost);
}

INSTANTIATE_TEST_SUITE_P(OneAndSixteen, DeltaBaseCacheShards, testing::Values(1, 16));

TEST(DeltaBaseCache, AnEntryLargerThanAShardsShareIsKept) {
  // A large file's versions: each a quarter of the budget, over 16 shards.
  Ref pack = refFromHexString(std::string(40, 'f'));
  // The budget is 160,512 bytes and a sixteenth of it 10,032, less than the 40,128 one entry
  // costs. A fixed limit per shard would therefore refuse every insert.
  DeltaBaseCache cache(4 * (40000 + 128), 16);
  for (uint64_t offset = 0; offset < 6; ++offset) cache.insert(pack, offset, entryOf(40000, 'z'));
  EXPECT_EQ(cache.size(), 4u);
  // Six inserts into four places push out offsets 0 and 1.
  for (uint64_t offset = 2; offset < 6; ++offset) EXPECT_TRUE(cache.find(pack, offset)) << offset;
}

TEST(DeltaBaseCache, ShardsShareTheBudget) {
  Ref pack = refFromHexString(std::string(40, 'e'));
  // Room for 160 entries of 228 bytes, far fewer than the 1000 inserted.
  DeltaBaseCache cache(16 * 10 * (100 + 128), 16);
  for (uint64_t offset = 0; offset < 1000; ++offset) cache.insert(pack, offset, entryOf(100, 'y'));
  EXPECT_LE(cache.bytes(), 16u * 10 * (100 + 128));
  EXPECT_GT(cache.size(), 100u);
  size_t found = 0;
  // Looks only at the last 100 inserts. The bound of 50 leaves room for eviction that is not
  // strictly in order.
  for (uint64_t offset = 900; offset < 1000; ++offset) found += cache.find(pack, offset) != nullptr;
  EXPECT_GT(found, 50u) << "recent entries stay";
}

// Threads inserting and finding at once over shards: once they stop, the
// cache is within its budget and its count of bytes is that of its entries.
TEST(DeltaBaseCache, ThreadsEvictAcrossShardsWithinTheBudget) {
  // Being static, these constants can be used in the lambda without being captured.
  static constexpr size_t kEntry = 1000, kCost = kEntry + 128, kCapacity = 40;
  Ref pack = refFromHexString(std::string(40, '9'));
  DeltaBaseCache cache(kCapacity * kCost, 16);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, &pack, t] {
      std::mt19937 random(t);
      for (int step = 0; step < 20000; ++step) {
        // 500 offsets compete for 40 places, so threads keep evicting entries that others look
        // for.
        uint64_t offset = random() % 500;
        if (random() % 2) {
          auto found = cache.find(pack, offset);
          if (found) {
            EXPECT_EQ(found->data.size(), kEntry);
          }
        } else {
          cache.insert(pack, offset, entryOf(kEntry, 'w'));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.bytes(), kCapacity * kCost);
  EXPECT_EQ(cache.bytes(), cache.size() * kCost);
  // Rules out a cache that stays within its budget by evicting far too much.
  EXPECT_GT(cache.size(), kCapacity / 2);
}

}  // namespace
}  // namespace kelvora::git
