#include "git/store/pack_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "git/pack_test_helpers.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::bigEndianWord;
using packtest::errorOf;

std::string word64(uint64_t v) { return bigEndianWord(static_cast<uint32_t>(v >> 32)) + bigEndianWord(static_cast<uint32_t>(v)); }

Ref refOf(std::string hex) { return refFromHexString(hex + std::string(40 - hex.size(), '0')); }

// The CRC word the test indexes store for an entry at `offset`.
uint32_t crcOf(uint64_t offset) { return static_cast<uint32_t>(offset * 2654435761u) ^ 0x5a5a5a5au; }

// A version-2 index of `entries` (kept in the given order); offsets of 2^31
// and above go to the 64-bit table.
std::string indexBytes(const std::vector<std::pair<Ref, uint64_t>>& entries) {
  std::string out = "\xff\x74\x4f\x63"s + bigEndianWord(2);
  for (int b = 0; b < 256; ++b) {
    out += bigEndianWord(static_cast<uint32_t>(std::count_if(entries.begin(), entries.end(), [b](const auto& e) { return refFirstByte(e.first) <= b; })));
  }
  std::string large;
  for (const auto& e : entries) out += refToBinary(e.first);
  for (const auto& e : entries) out += bigEndianWord(crcOf(e.second));
  for (const auto& [ref, offset] : entries) {
    if (offset < 0x80000000u) {
      out += bigEndianWord(static_cast<uint32_t>(offset));
    } else {
      out += bigEndianWord(0x80000000u | static_cast<uint32_t>(large.size() / 8));
      large += word64(offset);
    }
  }
  return out + large + std::string(40, '\x11');
}

using OpenIndex = std::shared_ptr<const PackIndex>;

OpenIndex openBytes(std::string bytes, uint64_t budget = kIndexPageBudget) {
  return PackIndex::open(SharedFile::fromBytes(std::move(bytes)), std::make_shared<IndexPageCache>(budget));
}

OpenIndex openIndex(const std::vector<std::pair<Ref, uint64_t>>& entries) { return openBytes(indexBytes(entries)); }

std::optional<uint64_t> offsetOf(const OpenIndex& index, const Ref& ref) {
  std::optional<PackIndexEntry> entry = index->lookup(ref);
  if (!entry) return std::nullopt;
  return entry->offset;
}

TEST(PackIndex, HeaderChecksMagicAndVersionBeforeAnythingElse) {
  std::string good = indexBytes({});
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"\xff\x74\x4f\x63"s + bigEndianWord(1) + good.substr(8), "unsupported index version"},
      {"\xff\x74\x4f\x63"s + bigEndianWord(3) + good.substr(8), "unsupported index version"},
      {bigEndianWord(0) + good.substr(4), "wrong magic number for index"},
      {good.substr(0, 1031), "parsing failed: [\"demandInput\"] : \"not enough bytes\""},
      {"\xff\x74", "parsing failed: [\"demandInput\"] : \"not enough bytes\""},
  };
  for (const Case& c : cases) {
    FileReader reader = fileReaderNew(SharedFile::fromBytes(c.bytes));
    EXPECT_EQ(errorOf([&] { readIndexHeader(reader); }), c.error);
    EXPECT_EQ(errorOf([&] { openBytes(c.bytes); }), c.error);
  }
  FileReader exact = fileReaderNew(SharedFile::fromBytes(good.substr(0, 1032)));
  EXPECT_EQ(readIndexHeader(exact), (IndexHeader{2, {}}));
}

TEST(PackIndex, FanOutIsKeptAsStoredAndBucketsFollowIt) {
  OpenIndex index = openIndex({{refOf("00aa"), 12}, {refOf("00bb"), 40}, {refOf("7f"), 70}, {refOf("ff01"), 99}});
  EXPECT_EQ(index->header().version, 2u);
  EXPECT_EQ(index->header().fanout[0], 2u);
  EXPECT_EQ(index->header().fanout[0x7e], 2u);
  EXPECT_EQ(index->header().fanout[0x7f], 3u);
  EXPECT_EQ(index->header().fanout[255], 4u);
  EXPECT_EQ(indexBucketSize(index->header(), 0), 2u);
  EXPECT_EQ(indexBucketSize(index->header(), 0x7f), 1u);
  EXPECT_EQ(indexBucketSize(index->header(), 0x80), 0u);
  EXPECT_EQ(indexBucketSize(index->header(), -1), 0u);
  EXPECT_EQ(indexBucketSize(index->header(), 256), 0u);
  // The same header read again by the grammar, and by open.
  FileReader again = fileReaderNew(SharedFile::fromBytes(indexBytes({{refOf("00aa"), 12}, {refOf("00bb"), 40}, {refOf("7f"), 70}, {refOf("ff01"), 99}})));
  EXPECT_EQ(readIndexHeader(again), index->header());
  EXPECT_NE(showIndexHeader(index->header()).find("IndexHeader 2 [2,2,"), std::string::npos);
}

TEST(PackIndex, LookupFindsFirstLastAndLargeOffsets) {
  std::vector<std::pair<Ref, uint64_t>> entries = {
      {refOf("0001"), 12}, {refOf("00ff"), 0x7fffffff}, {refOf("5a"), 0x80000000u},
      {refOf("5b"), 0x123456789abcull}, {refOf("ffff"), 4000},
  };
  OpenIndex index = openIndex(entries);
  for (const auto& [ref, offset] : entries) EXPECT_EQ(offsetOf(index, ref), offset);
  EXPECT_EQ(offsetOf(index, refOf("0002")), std::nullopt);  // between two names
  EXPECT_EQ(offsetOf(index, refOf("3c")), std::nullopt);    // empty bucket
  EXPECT_EQ(offsetOf(index, refOf("fffff")), std::nullopt); // after the last
}

TEST(PackIndex, DuplicateNamesGiveTheFirstInFileOrder) {
  OpenIndex index = openIndex({{refOf("aa"), 100}, {refOf("aa"), 200}, {refOf("aa"), 300}});
  EXPECT_EQ(offsetOf(index, refOf("aa")), 100u);
}

// Big buckets are searched from where a name's value points: names spread
// evenly, names crowded into one corner of the bucket, and runs of equal
// names must all be found as in a plain bisection, and the gaps not at all.
TEST(PackIndex, LookupInLargeBucketsFindsEveryNameHoweverTheyAreSpread) {
  auto hexOf = [](uint64_t v) {
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) hex[static_cast<size_t>(i)] = "0123456789abcdef"[v & 15];
    return hex;
  };
  std::vector<std::pair<Ref, uint64_t>> entries;
  std::vector<Ref> absent{refOf("41ff"), refOf("4200"), refOf("42ffffffffffffff"), refOf("43")};
  // Bucket 0x42: 300 names spread evenly, odd steps between them absent.
  for (uint64_t i = 1; i <= 300; ++i) {
    const uint64_t value = (uint64_t{0x42} << 56) + i * (uint64_t{1} << 46);
    entries.push_back({refOf(hexOf(value)), 1000 + i});
    absent.push_back(refOf(hexOf(value + 1)));
  }
  // Bucket 0x77: 200 names crowded at its low end and 50 at its top, with a
  // run of three equal names in the middle of the crowd.
  for (uint64_t i = 1; i <= 200; ++i) {
    entries.push_back({refOf(hexOf((uint64_t{0x77} << 56) + i * 2)), 5000 + i});
    absent.push_back(refOf(hexOf((uint64_t{0x77} << 56) + i * 2 + 1)));
    if (i == 100) {
      entries.push_back({entries.back().first, 1});
      entries.push_back({entries.back().first, 2});
    }
  }
  for (uint64_t i = 1; i <= 50; ++i) entries.push_back({refOf(hexOf(~uint64_t{0} - (0x88ull << 56) - 100 + i * 2)), 9000 + i});
  absent.push_back(refOf("7780"));
  OpenIndex index = openIndex(entries);
  for (size_t k = 0; k < entries.size(); ++k) {
    const bool firstOfEqual = k == 0 || entries[k - 1].first != entries[k].first;
    if (firstOfEqual) {
      EXPECT_EQ(offsetOf(index, entries[k].first), entries[k].second) << k;
    }
  }
  EXPECT_EQ(offsetOf(index, refOf(hexOf((uint64_t{0x77} << 56) + 200))), 5100u);
  for (const Ref& ref : absent) EXPECT_EQ(offsetOf(index, ref), std::nullopt) << refToHexString(ref);
}

TEST(PackIndex, AFanOutLargerThanTheFileIsAnErrorNotARead) {
  std::string bytes = indexBytes({{refOf("10"), 12}});
  bytes.resize(1032 + 10);  // the one name is cut
  OpenIndex index = openBytes(bytes);
  EXPECT_FALSE(index->complete());
  EXPECT_EQ(errorOf([&] { index->lookup(refOf("10")); }), "unexpected end of file");
  EXPECT_EQ(errorOf([&] { index->lookupPrefix("10"); }), "unexpected end of file");
  // The 64-bit slot named by an offset word lies beyond the file.
  std::string cut = indexBytes({{refOf("10"), 0x90000000u}});
  cut.resize(cut.size() - 44);
  OpenIndex cutIndex = openBytes(cut);
  EXPECT_EQ(errorOf([&] { cutIndex->lookup(refOf("10")); }), "unexpected end of file");
}

TEST(PackIndex, PrefixSearchGivesTheMatchingRunLastFirst) {
  std::vector<Ref> names = {refOf("ab00"), refOf("ab12"), refOf("ab1234"), refOf("ab13"), refOf("abff"), refOf("0a"), refOf("ac")};
  std::sort(names.begin(), names.end());
  std::vector<std::pair<Ref, uint64_t>> entries;
  for (const Ref& name : names) entries.push_back({name, 12});
  OpenIndex index = openIndex(entries);
  struct Case {
    std::string prefix;
    std::vector<Ref> expected;
  } cases[] = {
      {"ab", {refOf("abff"), refOf("ab13"), refOf("ab1234"), refOf("ab12"), refOf("ab00")}},
      {"ab12", {refOf("ab1234"), refOf("ab12")}},
      {"ab1234", {refOf("ab1234")}},
      {refToHexString(refOf("ab13")), {refOf("ab13")}},
      {refToHexString(refOf("ab13")) + "0", {}},
      {"ab11", {}},
      {"abfff", {}},
      {"AB12", {}},
      {"a", {}},
      {"0a", {refOf("0a")}},
      {"ab1x", {}},
      {"a ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(index->lookupPrefix(c.prefix), c.expected) << c.prefix;
  for (std::string bad : {"", "zz", "x1", "1x", "-1"}) {
    EXPECT_EQ(errorOf([&] { index->lookupPrefix(bad); }), "not a valid hex prefix") << bad;
  }
}

// Names spread over the whole range, as hashes are, in name order.
std::vector<std::pair<Ref, uint64_t>> manyEntries(size_t count) {
  std::vector<std::pair<Ref, uint64_t>> entries;
  for (size_t i = 0; i < count; ++i) {
    std::string binary(kRefBytes, '\0');
    uint64_t value = (i + 1) * 0x9e3779b97f4a7c15ull;
    for (size_t j = 0; j < kRefBytes; ++j, value = value * 6364136223846793005ull + 1442695040888963407ull) {
      binary[j] = static_cast<char>(value >> 56);
    }
    // Every seventh offset beyond 2^31, so the 64-bit table spans pages too.
    entries.push_back({refFromBinary(binary), i % 7 == 0 ? (uint64_t{1} << 33) + i : 12 + 100 * i});
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// An index of thousands of entries spans many pages; held to two of them,
// every lookup still answers as the whole table would, names that straddle
// two pages included, and the pages held never pass the budget.
TEST(PackIndex, LookupsThroughABudgetOfTwoPagesAnswerAsTheWholeTable) {
  std::vector<std::pair<Ref, uint64_t>> entries = manyEntries(6000);
  auto pages = std::make_shared<IndexPageCache>(2 * kIndexPageSize);
  OpenIndex index = PackIndex::open(SharedFile::fromBytes(indexBytes(entries)), pages);
  ASSERT_TRUE(index->complete());
  for (size_t k = 0; k < entries.size(); ++k) {
    const auto& [ref, offset] = entries[k];
    EXPECT_EQ(index->lookup(ref), (PackIndexEntry{offset, crcOf(offset)})) << k;
    EXPECT_EQ(index->nameAt(k), ref) << k;
    Ref near = ref;
    near.bytes[19] ^= 1;
    EXPECT_EQ(index->lookup(near), std::nullopt) << k;
    EXPECT_LE(pages->bytes(), 2 * kIndexPageSize);
  }
  std::string hex = refToHexString(entries[4321].first);
  EXPECT_EQ(index->lookupPrefix(hex.substr(0, 7)), std::vector<Ref>{entries[4321].first});
}

// Threads looking up at once through a budget of two pages evict each
// other's pages all the time; every answer is still the table's (and under
// the sanitizers no page is read after it was freed).
TEST(PackIndex, ThreadsLookingUpThroughATinyBudgetAnswerAsTheWholeTable) {
  std::vector<std::pair<Ref, uint64_t>> entries = manyEntries(6000);
  auto pages = std::make_shared<IndexPageCache>(2 * kIndexPageSize);
  OpenIndex index = PackIndex::open(SharedFile::fromBytes(indexBytes(entries)), pages);
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = t; k < entries.size() * 2; k += 3) {
        const auto& [ref, offset] = entries[k % entries.size()];
        if (index->lookup(ref) != PackIndexEntry{offset, crcOf(offset)}) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  EXPECT_LE(pages->bytes(), 2 * kIndexPageSize);
}

// The pages of an index that goes away are counted off the budget with it.
TEST(PackIndex, ClosedIndexesGiveTheirPagesBack) {
  auto pages = std::make_shared<IndexPageCache>();
  std::vector<std::pair<Ref, uint64_t>> entries = manyEntries(3000);
  {
    OpenIndex index = PackIndex::open(SharedFile::fromBytes(indexBytes(entries)), pages);
    for (const auto& [ref, offset] : entries) index->lookup(ref);
    EXPECT_GT(pages->bytes(), 10 * kIndexPageSize);
  }
  EXPECT_EQ(pages->bytes(), 0u);
}

// A file cut short or rewritten in place under an open index fails the
// lookups that need a page not read before; none answers from a mix of
// old and new pages.
TEST(PackIndex, AnIndexFileChangedUnderTheReaderFailsItsLookups) {
  std::vector<std::pair<Ref, uint64_t>> entries = manyEntries(3000);
  // The same names with other offsets and CRCs, as a rewrite would leave them.
  std::vector<std::pair<Ref, uint64_t>> moved = entries;
  for (auto& entry : moved) entry.second += 7;
  const std::string path = ::testing::TempDir() + "/changed-under-reader.idx";
  for (bool cut : {true, false}) {
    packtest::writeFile(path, indexBytes(entries));
    OpenedFile opened = SharedFile::openIfRegular(path);
    ASSERT_FALSE(opened.failure);
    OpenIndex index = PackIndex::open(opened.file, std::make_shared<IndexPageCache>(), opened.stamp);
    ASSERT_EQ(index->lookup(entries[0].first), (PackIndexEntry{entries[0].second, crcOf(entries[0].second)}));
    if (cut) {
      std::filesystem::resize_file(path, 5000);
    } else {
      // File times tick coarsely: a rewrite in the same tick as the first
      // write would keep its stamp.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);  // the same file, not a new one
      std::string bytes = indexBytes(moved);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    size_t failed = 0;
    for (const auto& [ref, offset] : entries) {
      std::string error = errorOf([&, ref = ref, offset = offset] {
        EXPECT_EQ(index->lookup(ref), (PackIndexEntry{offset, crcOf(offset)})) << refToHexString(ref);
      });
      if (error != "no error") {
        EXPECT_EQ(error, "pack index changed since it was opened: " + path);
        ++failed;
      }
    }
    EXPECT_GT(failed, entries.size() / 2) << cut;
  }
}

// What changes an index's inode but not its bytes (a chmod, a hard link made
// or removed, as a clone or a gc beside the program makes them) leaves every
// lookup answering.
TEST(PackIndex, AChmodOrAHardLinkLeavesTheOpenIndexServing) {
  std::vector<std::pair<Ref, uint64_t>> entries = manyEntries(3000);
  const std::string path = ::testing::TempDir() + "/linked-under-reader.idx";
  const std::string link = path + ".link";
  std::filesystem::remove(link);
  packtest::writeFile(path, indexBytes(entries));
  OpenedFile opened = SharedFile::openIfRegular(path);
  ASSERT_FALSE(opened.failure);
  OpenIndex index = PackIndex::open(opened.file, std::make_shared<IndexPageCache>(), opened.stamp);
  ASSERT_EQ(index->lookup(entries[0].first), (PackIndexEntry{entries[0].second, crcOf(entries[0].second)}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // change times tick coarsely
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  std::filesystem::create_hard_link(path, link);
  std::filesystem::remove(link);
  for (const auto& [ref, offset] : entries) {
    EXPECT_EQ(errorOf([&, ref = ref, offset = offset] {
                EXPECT_EQ(index->lookup(ref), (PackIndexEntry{offset, crcOf(offset)}));
              }),
              "no error");
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(PackIndex, EnumerateKeepsIndexNamesInListingOrder) {
  std::string a(40, 'a'), b(40, 'B');
  std::vector<PackName> packs = indexEnumerate({".", "..", "pack-" + b + ".idx", "pack-" + a + ".pack", "Pack-" + a + ".idx",
                                                "pack-" + a + ".IDX", "pack-" + a + ".idx", "pack-.idx"});
  ASSERT_EQ(packs.size(), 3u);
  EXPECT_EQ(packs[0].ref(), refFromHexString(b));
  EXPECT_EQ(packs[1].ref(), refFromHexString(a));
  EXPECT_EQ(errorOf([&] { packs[2].ref(); }), "not a valid hex ref: \"\"");
}

}  // namespace
}  // namespace kelvora::git
