#include "git/store/pack_index.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "git/pack_test_helpers.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::bigEndianWord;
using packtest::errorOf;

std::string word64(uint64_t v) { return bigEndianWord(static_cast<uint32_t>(v >> 32)) + bigEndianWord(static_cast<uint32_t>(v)); }

Ref refOf(std::string hex) { return refFromHexString(hex + std::string(40 - hex.size(), '0')); }

// A version-2 index of `entries` (kept in the given order); offsets of 2^31
// and above go to the 64-bit table.
std::string indexBytes(const std::vector<std::pair<Ref, uint64_t>>& entries) {
  std::string out = "\xff\x74\x4f\x63"s + bigEndianWord(2);
  for (int b = 0; b < 256; ++b) {
    out += bigEndianWord(static_cast<uint32_t>(std::count_if(entries.begin(), entries.end(), [b](const auto& e) { return refFirstByte(e.first) <= b; })));
  }
  std::string large;
  for (const auto& e : entries) out += refToBinary(e.first);
  for (size_t i = 0; i < entries.size(); ++i) out += bigEndianWord(0xc0c0c0c0);  // CRCs, never read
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

struct OpenIndex {
  FileReader reader;
  IndexHeader header;
};

OpenIndex openIndex(const std::vector<std::pair<Ref, uint64_t>>& entries) {
  OpenIndex index{fileReaderNew(SharedFile::fromBytes(indexBytes(entries))), {}};
  index.header = readIndexHeader(index.reader);
  return index;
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
  }
  FileReader exact = fileReaderNew(SharedFile::fromBytes(good.substr(0, 1032)));
  EXPECT_EQ(readIndexHeader(exact), (IndexHeader{2, {}}));
}

TEST(PackIndex, FanOutIsKeptAsStoredAndBucketsFollowIt) {
  OpenIndex index = openIndex({{refOf("00aa"), 12}, {refOf("00bb"), 40}, {refOf("7f"), 70}, {refOf("ff01"), 99}});
  EXPECT_EQ(index.header.version, 2u);
  EXPECT_EQ(index.header.fanout[0], 2u);
  EXPECT_EQ(index.header.fanout[0x7e], 2u);
  EXPECT_EQ(index.header.fanout[0x7f], 3u);
  EXPECT_EQ(index.header.fanout[255], 4u);
  EXPECT_EQ(indexBucketSize(index.header, 0), 2u);
  EXPECT_EQ(indexBucketSize(index.header, 0x7f), 1u);
  EXPECT_EQ(indexBucketSize(index.header, 0x80), 0u);
  EXPECT_EQ(indexBucketSize(index.header, -1), 0u);
  EXPECT_EQ(indexBucketSize(index.header, 256), 0u);
  // Read again after lookups: the same header.
  indexLookupRef(index.header, index.reader, refOf("7f"));
  EXPECT_EQ(readIndexHeader(index.reader), index.header);
  EXPECT_NE(showIndexHeader(index.header).find("IndexHeader 2 [2,2,"), std::string::npos);
}

TEST(PackIndex, LookupFindsFirstLastAndLargeOffsets) {
  std::vector<std::pair<Ref, uint64_t>> entries = {
      {refOf("0001"), 12}, {refOf("00ff"), 0x7fffffff}, {refOf("5a"), 0x80000000u},
      {refOf("5b"), 0x123456789abcull}, {refOf("ffff"), 4000},
  };
  OpenIndex index = openIndex(entries);
  for (const auto& [ref, offset] : entries) EXPECT_EQ(indexLookupRef(index.header, index.reader, ref), offset);
  EXPECT_EQ(indexLookupRef(index.header, index.reader, refOf("0002")), std::nullopt);  // between two names
  EXPECT_EQ(indexLookupRef(index.header, index.reader, refOf("3c")), std::nullopt);    // empty bucket
  EXPECT_EQ(indexLookupRef(index.header, index.reader, refOf("fffff")), std::nullopt); // after the last
}

TEST(PackIndex, DuplicateNamesGiveTheFirstInFileOrder) {
  OpenIndex index = openIndex({{refOf("aa"), 100}, {refOf("aa"), 200}, {refOf("aa"), 300}});
  EXPECT_EQ(indexLookupRef(index.header, index.reader, refOf("aa")), 100u);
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
      EXPECT_EQ(indexLookupRef(index.header, index.reader, entries[k].first), entries[k].second) << k;
    }
  }
  EXPECT_EQ(indexLookupRef(index.header, index.reader, refOf(hexOf((uint64_t{0x77} << 56) + 200))), 5100u);
  for (const Ref& ref : absent) EXPECT_EQ(indexLookupRef(index.header, index.reader, ref), std::nullopt) << refToHexString(ref);
}

TEST(PackIndex, AFanOutLargerThanTheFileIsAnErrorNotARead) {
  std::string bytes = indexBytes({{refOf("10"), 12}});
  bytes.resize(1032 + 10);  // the one name is cut
  FileReader reader = fileReaderNew(SharedFile::fromBytes(bytes));
  IndexHeader header = readIndexHeader(reader);
  EXPECT_EQ(errorOf([&] { indexLookupRef(header, reader, refOf("10")); }), "unexpected end of file");
  EXPECT_EQ(errorOf([&] { indexLookupPrefix(header, reader, "10"); }), "unexpected end of file");
  // The 64-bit slot named by an offset word lies beyond the file.
  std::string cut = indexBytes({{refOf("10"), 0x90000000u}});
  cut.resize(cut.size() - 44);
  FileReader cutReader = fileReaderNew(SharedFile::fromBytes(cut));
  IndexHeader cutHeader = readIndexHeader(cutReader);
  EXPECT_EQ(errorOf([&] { indexLookupRef(cutHeader, cutReader, refOf("10")); }), "unexpected end of file");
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
  for (const Case& c : cases) EXPECT_EQ(indexLookupPrefix(index.header, index.reader, c.prefix), c.expected) << c.prefix;
  for (std::string bad : {"", "zz", "x1", "1x", "-1"}) {
    EXPECT_EQ(errorOf([&] { indexLookupPrefix(index.header, index.reader, bad); }), "not a valid hex prefix") << bad;
  }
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
