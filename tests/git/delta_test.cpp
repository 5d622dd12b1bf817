/*
 * Checks git deltas from the smallest part up: size numbers, single commands, whole deltas, then
 * their use on a base. The first two drive a DeltaCursor by hand and check how far it moved, since
 * the next field starts there. The later ones go through deltaRead and deltaApply, where an
 * unfinished size gives an absent result and other faults a fatal error, whose text errorOf hands
 * back.
 */
#include "git/delta.h"

#include <gtest/gtest.h>

#include "git/pack_test_helpers.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::errorOf;

std::optional<uint64_t> sizeOf(std::string bytes, size_t* consumed = nullptr) {
  DeltaCursor cursor{bytes};
  auto value = deltaSizeParser(cursor);
  if (consumed) *consumed = cursor.pos;
  return value;
}

TEST(Delta, SizeNumbersAreLittleEndianBase128AndDropBitsPastSixtyFour) {
  EXPECT_EQ(sizeOf("\x05"), 5u);
  // The high bit says another byte follows and the low seven bits are data, lowest group first: 0
  // + (1 << 7) = 128.
  EXPECT_EQ(sizeOf("\x80\x01"), 128u);
  EXPECT_EQ(sizeOf("\xff\x7f"), 16383u);
  // Nine bytes fill 63 bits and the tenth gives bit 63. In the next case the tenth byte's 2 would
  // be bit 64, so it is dropped.
  EXPECT_EQ(sizeOf(std::string(9, '\xff') + "\x01"), UINT64_MAX);
  EXPECT_EQ(sizeOf(std::string(9, '\x80') + "\x02"), 0u);
  size_t consumed = 0;
  // Bytes past the tenth add nothing to the value but must still be consumed.
  EXPECT_EQ(sizeOf(std::string(10, '\x80') + "\x01", &consumed), 0u);
  EXPECT_EQ(consumed, 11u);
  EXPECT_EQ(sizeOf("\x80"), std::nullopt);
}

TEST(Delta, CommandsDecodeInsertsAndCopiesWithTheirDefaultSize) {
  // In a copy, bits 0 to 3 of the first byte announce offset bytes and bits 4 to 6 size bytes:
  // 0x91 has bits 0 and 4, so 5 is the offset and 0x10 the size. A size of zero, left out or
  // spelled out, means 0x10000.
  struct Case {
    std::string bytes;
    DeltaCommand expected;
  } cases[] = {
      {"\x03" "abc", DeltaCopy{"abc"}},
      {"\x91\x05\x10", DeltaSrc{5, 16}},
      {"\x88\x01", DeltaSrc{0x01000000, 0x10000}},
      {"\xb0\x00\x00"s, DeltaSrc{0, 0x10000}},
      {"\x80", DeltaSrc{0, 0x10000}},
      {"\xff\x01\x02\x03\x04\x05\x06\x07", DeltaSrc{0x04030201, 0x070605}},
  };
  for (const Case& c : cases) {
    DeltaCursor cursor{c.bytes};
    EXPECT_EQ(deltaCommandParser(cursor), c.expected) << showDeltaCommand(c.expected);
    EXPECT_EQ(cursor.pos, c.bytes.size());
  }
}

TEST(Delta, ReadGivesAbsentOnlyForIncompleteSizes) {
  EXPECT_EQ(deltaRead(""), std::nullopt);
  EXPECT_EQ(deltaRead("\x80"), std::nullopt);
  EXPECT_EQ(deltaRead("\x05\x80"), std::nullopt);
  EXPECT_EQ(deltaRead("\x05\x07"), (Delta{5, 7, {}}));
  // The last copy runs to 13 in a base of 10, and the commands make 10 bytes, not 7. Reading
  // accepts both; only deltaApply compares them with the sizes.
  EXPECT_EQ(deltaRead("\x0a\x07\x91\x02\x03\x02" "ab\x91\x08\x05"),
            (Delta{10, 7, {DeltaSrc{2, 3}, DeltaCopy{"ab"}, DeltaSrc{8, 5}}}));
}

TEST(Delta, TruncatedCommandsAndExtensionsAreFatal) {
  // An insert announcing 5 bytes with 3 present; a copy announcing a missing size byte.
  EXPECT_EQ(errorOf([] { deltaRead("\x05\x07\x02xy\x05" "abc"); }), "corrupt delta");
  EXPECT_EQ(errorOf([] { deltaRead("\x05\x07\x90"); }), "corrupt delta");
  EXPECT_EQ(errorOf([] { deltaRead("\x05\x07\x01x\x00zzz"s); }), "delta extension not supported");
}

TEST(Delta, ApplyBuildsTheResultFromBaseRangesAndInserts) {
  std::string base = "0123456789";
  Delta delta{10, 7, {DeltaSrc{2, 3}, DeltaCopy{"ab"}, DeltaSrc{8, 2}}};
  EXPECT_EQ(deltaApply(base, delta), "234ab89");
  EXPECT_EQ(deltaApply(base, Delta{10, 0, {}}), "");
  EXPECT_EQ(deltaApply(base, Delta{10, 10, {DeltaSrc{0, 10}}}), base);
}

TEST(Delta, ApplyRefusesDeltasThatDoNotFitTheirBase) {
  std::string base = "0123456789";
  // Offset UINT64_MAX plus size 2 wraps round to 1, so a plain test of the sum against the base
  // size would let that copy through.
  struct Case {
    Delta delta;
    const char* error;
  } cases[] = {
      {Delta{11, 3, {DeltaSrc{0, 3}}}, "source size do not match"},
      {Delta{10, 4, {DeltaSrc{10, 4}}}, "corrupt delta"},
      {Delta{10, 1, {DeltaSrc{4000, 1}}}, "corrupt delta"},
      {Delta{10, 5, {DeltaSrc{8, 5}}}, "corrupt delta"},
      {Delta{10, 100, {DeltaSrc{0, 7}}}, "corrupt delta"},
      {Delta{10, 2, {DeltaSrc{0, 7}}}, "corrupt delta"},
      {Delta{10, UINT64_MAX, {DeltaSrc{0, 7}}}, "corrupt delta"},
      {Delta{10, 0, {DeltaSrc{UINT64_MAX, 2}}}, "corrupt delta"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { deltaApply(base, c.delta); }), c.error) << showDelta(c.delta);
  }
}

}  // namespace
}  // namespace kelvora::git
