/*
 * Checks a 20-byte object name in its hex and binary forms, its ordering, its comparison with a
 * hex prefix, and its creation by SHA-1. Hex input may use either case while output is lowercase,
 * which is why prefix comparison is sensitive to case although parsing is not. Malformed input
 * ends in a FatalError whose exact message is pinned through fatalMessage.
 */
#include "git/object/ref.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "support/fatal_message.h"

namespace kelvora::git {
namespace {

using testing::fatalMessage;

const std::string kHex = "0123456789abcdef00ff10e0c0a0b0d0f0e01234";

TEST(Ref, HexRoundTripsAndAcceptsBothCases) {
  Ref ref = refFromHex(kHex);
  EXPECT_EQ(ref.bytes[0], 0x01);
  EXPECT_EQ(ref.bytes[7], 0xef);
  EXPECT_EQ(ref.bytes[9], 0xff);
  EXPECT_EQ(refToHexString(ref), kHex);
  EXPECT_EQ(refHexDigits(ref), kHex);
  EXPECT_EQ(refToHexBytes(ref), kHex);
  std::string upper = kHex;
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(refFromHexString(upper), ref);
  EXPECT_EQ(refToHexString(refFromHex(std::string(40, '0'))), std::string(40, '0'));
  EXPECT_EQ(refFromHex(std::string(40, '0')), Ref{});
}

TEST(Ref, MalformedHexFailsWithFixedMessages) {
  EXPECT_EQ(fatalMessage([] { refFromHex("abc"); }), "not a valid hex ref: \"abc\"");
  EXPECT_EQ(fatalMessage([] { refFromHex(""); }), "not a valid hex ref: \"\"");
  EXPECT_EQ(fatalMessage([] { refFromHex(kHex.substr(1)); }), "not a valid hex ref: \"" + kHex.substr(1) + "\"");
  EXPECT_EQ(fatalMessage([] { refFromHexString(kHex + "0"); }), "not a valid hex ref: \"" + kHex + "0\"");
  // Length is judged before the characters: this input has a bad character too, yet gets the
  // length message, with the newline shown escaped.
  EXPECT_EQ(fatalMessage([] { refFromHex("a\nb"); }), "not a valid hex ref: \"a\\nb\"");
  // These inputs keep the right length, so the character check is what rejects them. '\xe9' may be
  // a negative char, and '\0' shows that the text isn't cut at a NUL.
  for (char bad : {'g', ' ', '\xe9', '\0'}) {
    std::string hex = kHex;
    hex[17] = bad;
    EXPECT_EQ(fatalMessage([&] { refFromHex(hex); }), "error fromHex: not a valid hex character");
  }
  EXPECT_EQ(fatalMessage([] { hexDigitValue('G'); }), "error fromHex: not a valid hex character");
}

TEST(Ref, BinaryFormNeedsExactlyTwentyBytes) {
  std::string raw(20, '\0');
  // The largest value is 19 * 13 = 247, so bytes above 127 are covered too. The first three are 0,
  // 13 and 26, which give the hex 000d1a below.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char>(i * 13);
  Ref ref = refFromBinary(raw);
  EXPECT_EQ(refToBinary(ref), raw);
  EXPECT_EQ(refToHexString(ref).substr(0, 6), "000d1a");
  EXPECT_EQ(fatalMessage([] { refFromBinary(std::string(19, 'a')); }), "not a valid binary ref");
  EXPECT_EQ(fatalMessage([] { refFromBinary(std::string(21, 'a')); }), "not a valid binary ref");
}

TEST(Ref, OrderIsBytewiseUnsignedLikeTheHexForms) {
  // 0x7f against 0x80 is where signed and unsigned order part: as signed bytes 0x80 would be
  // negative and sort first.
  Ref low = refFromHex("7f" + std::string(38, 'f'));
  Ref high = refFromHex("80" + std::string(38, '0'));
  EXPECT_LT(low, high);
  EXPECT_NE(low, high);
  EXPECT_LT(refToHexString(low), refToHexString(high));
  // low goes in twice, so a size of 2 needs hash and equality to agree on duplicates.
  std::unordered_set<Ref> set{low, high, low};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Ref, HexPrefixComparison) {
  Ref ref = refFromHex(kHex);
  struct Case {
    std::string prefix;
    std::strong_ordering expected;
  };
  // The result places the prefix relative to the ref, not the other way round, and equal means
  // that the ref's hex form starts with it. A prefix longer than 40 digits can't match, so kHex
  // with one more digit is greater.
  const Case cases[] = {
      {"", std::strong_ordering::equal},
      {"0123456789ab", std::strong_ordering::equal},
      {kHex, std::strong_ordering::equal},
      {"0123456789AB", std::strong_ordering::less},  // upper case sorts below the lowercase hex form
      {"1", std::strong_ordering::greater},
      {"00", std::strong_ordering::less},
      {kHex + "0", std::strong_ordering::greater},
      {"0124", std::strong_ordering::greater},
  };
  for (const Case& c : cases) EXPECT_EQ(refHasHexPrefix(c.prefix, ref), c.expected) << c.prefix;
  // Equals comparing the prefix with the start of the hex form, for every length and a change at every position.
  for (size_t length = 0; length <= 41; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (char c : {'0', '9', 'a', 'f', 'A', 'g', '\xff'}) {
        // The added digit lets the length reach 41, one more than a ref has.
        std::string prefix = (kHex + "0").substr(0, length);
        prefix[at] = c;
        // std::string compares chars as unsigned, so '\xff' sorts above the hex digits here, and
        // refHasHexPrefix has to agree.
        int order = prefix.compare(kHex.substr(0, length));
        auto expected = order < 0 ? std::strong_ordering::less
                        : order > 0 ? std::strong_ordering::greater
                                    : std::strong_ordering::equal;
        if (order == 0 && length > 40) expected = std::strong_ordering::greater;
        EXPECT_EQ(refHasHexPrefix(prefix, ref), expected) << prefix;
      }
    }
  }
}

TEST(Ref, SmallHelpers) {
  Ref ref = refFromHex(kHex);
  // Two digits name the folder and the other 38 the file, as in git's layout for loose objects.
  auto [folder, file] = refSplitForPath(ref);
  EXPECT_EQ(folder, "01");
  EXPECT_EQ(file, kHex.substr(2));
  EXPECT_EQ(refFirstByte(refFromHex("ff" + std::string(38, '0'))), 255);
  // Empty input has no offending character, so it passes.
  EXPECT_TRUE(isAllHexBytes(""));
  EXPECT_TRUE(isAllHexText("09afAF"));
  EXPECT_FALSE(isAllHexBytes("0g"));
  EXPECT_FALSE(isAllHexText("a "));
}

TEST(Ref, DebugTexts) {
  Ref a = refFromHex(kHex);
  Ref b{};
  EXPECT_EQ(showRef(a, " rest"), kHex + " rest");
  EXPECT_EQ(showRefList({}), "[]");
  std::string two = showRefList({a, b});
  EXPECT_EQ(two, "[" + kHex + "," + std::string(40, '0') + "]");
  // Two names of 40 digits, two brackets and one comma make 83, so there is no space after the
  // comma.
  EXPECT_EQ(two.size(), 83u);
}

TEST(Ref, Sha1WholeAndChunkedGiveGitObjectNames) {
  // The name git gives the empty blob, and "hello\n" as a blob.
  EXPECT_EQ(refToHexString(refSha1(std::string("blob 0\0", 7))), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  // The length is explicit because of the embedded NUL: 6 bytes of header, 1 NUL and 6 bytes of
  // content make 13.
  std::string hello("blob 6\0hello\n", 13);
  EXPECT_EQ(refToHexString(refSha1(hello)), "ce013625030ba8dba906f756967f9e9ca394464a");
  // Feeding one byte at a time shows that the digest doesn't depend on how the input is split.
  Sha1 chunked;
  for (char c : hello) chunked.update(std::string_view(&c, 1));
  EXPECT_EQ(chunked.finish(), refSha1(hello));
}

}  // namespace
}  // namespace kelvora::git
