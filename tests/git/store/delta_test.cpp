/*
 * Takes git deltas from their stored bytes to the rebuilt object. One path parses the bytes into a
 * Delta, two sizes and a list of commands, and applies it to a base; the other makes a DeltaPlan
 * and applies that. An incomplete size gives an absent value, while damaged commands or a base
 * that does not fit end in a fatal error. The last test turns deltas back into bytes so that both
 * paths can be compared on the same bodies.
 */
#include "git/store/delta_model.h"

#include <gtest/gtest.h>

#include "git/pack_test_helpers.h"
#include "text/quoted_literal.h"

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

// Each byte adds seven bits, lowest first, so ff 7f is 127 + 127 * 128 = 16383. Nine bytes fill 63
// bits: a tenth byte of 1 sets the last one, while 2 falls off the top and leaves 0. Reading still
// goes on to the byte without the high bit, hence the 11 bytes consumed below.
TEST(Delta, SizeNumbersAreLittleEndianBase128AndDropBitsPastSixtyFour) {
  EXPECT_EQ(sizeOf("\x05"), 5u);
  EXPECT_EQ(sizeOf("\x80\x01"), 128u);
  EXPECT_EQ(sizeOf("\xff\x7f"), 16383u);
  EXPECT_EQ(sizeOf(std::string(9, '\xff') + "\x01"), UINT64_MAX);
  EXPECT_EQ(sizeOf(std::string(9, '\x80') + "\x02"), 0u);
  size_t consumed = 0;
  EXPECT_EQ(sizeOf(std::string(10, '\x80') + "\x01", &consumed), 0u);
  EXPECT_EQ(consumed, 11u);
  EXPECT_EQ(sizeOf("\x80"), std::nullopt);
}

// In a copy from the base, bits 0-3 say which offset bytes follow and bits 4-6 which size bytes:
// 0x91 has bits 0 and 4, so 05 10 gives offset 5 and size 16. A size of zero, left out or spelled
// with zero bytes as in b0 00 00, means 0x10000.
TEST(Delta, CommandsDecodeInsertsAndCopiesWithTheirDefaultSize) {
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
  // The last copy ends at 13 in a 10-byte source and the commands yield 10 bytes, not 7. Reading
  // accepts this; ranges and totals are left to deltaApply.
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

// Offset UINT64_MAX with size 2 is the overflow case: the sum wraps to 1 and would pass a plain
// end check against 10.
TEST(Delta, ApplyRefusesDeltasThatDoNotFitTheirBase) {
  std::string base = "0123456789";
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

// A delta back in its stored form: the two sizes, then the commands.
std::string encoded(const Delta& delta) {
  auto size = [](uint64_t n) {
    std::string bytes;
    // The body runs at least once, so 0 still takes one byte; 300 becomes ac 02.
    do {
      bytes += static_cast<char>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
      n >>= 7;
    } while (n);
    return bytes;
  };
  std::string out = size(delta.sourceSize) + size(delta.resultSize);
  for (const DeltaCommand& command : delta.commands) {
    if (const auto* copy = std::get_if<DeltaCopy>(&command)) {
      // The length is the command byte itself, so an insert must hold 1 to 127 bytes: 0 is the
      // extension command and the high bit marks a copy from the base.
      out += static_cast<char>(copy->bytes.size()) + copy->bytes;
      continue;
    }
    const auto& src = std::get<DeltaSrc>(command);
    std::string fields;
    uint8_t c = 0x80;
    // Offset bytes are flags 0-3, size bytes flags 4-6; zero bytes are left out.
    uint64_t values[2] = {src.offset, src.size};
    // Offset 4000 (0x0fa0) with size 1 sets bits 0, 1 and 4 and comes out as 93 a0 0f 01. Offsets
    // must fit 32 bits and sizes 24, and a size of 0 would read back as 0x10000.
    for (int bit = 0; bit < 7; ++bit) {
      int field = bit < 4 ? 0 : 1;
      auto b = static_cast<uint8_t>(values[field] >> (8 * (field == 0 ? bit : bit - 4)));
      if (!b) continue;
      c |= static_cast<uint8_t>(1u << bit);
      fields += static_cast<char>(b);
    }
    out += static_cast<char>(c) + fields;
  }
  return out;
}

// The planned form the object store applies answers exactly as the parsed
// form: the same object, absence or error for every body.
TEST(Delta, PlannedApplyAgreesWithParsedApply) {
  // Three bodies declare a 5-byte source and are also damaged in their commands. The planned path
  // must report the damage, as the parsed path does, and not the size mismatch.
  std::string base = "0123456789";
  std::vector<std::string> bodies = {
      "", "\x80", "\x05\x80", "\x0a\x07", "\x05\x07\x02xy\x05" "abc", "\x05\x07\x90", "\x05\x07\x01x\x00zzz"s,
      encoded(Delta{10, 7, {DeltaSrc{2, 3}, DeltaCopy{"ab"}, DeltaSrc{8, 2}}}),
      encoded(Delta{10, 10, {DeltaSrc{0, 10}}}),
      encoded(Delta{10, 0, {}}),
      encoded(Delta{11, 3, {DeltaSrc{0, 3}}}),
      encoded(Delta{10, 4, {DeltaSrc{10, 4}}}),
      encoded(Delta{10, 1, {DeltaSrc{4000, 1}}}),
      encoded(Delta{10, 5, {DeltaSrc{8, 5}}}),
      encoded(Delta{10, 100, {DeltaSrc{0, 7}}}),
      encoded(Delta{10, 2, {DeltaSrc{0, 7}}}),
      encoded(Delta{10, 3, {DeltaSrc{0, 3}, DeltaCopy{"x"}}}),
      "\x0a\x03\x80",  // a copy of the default 64 KiB from a 10-byte base
  };
  auto parsed = [&](const std::string& body) -> std::string {
    try {
      std::optional<Delta> delta = deltaRead(body);
      return delta ? "object " + deltaApply(base, *delta) : "absent";
    } catch (const FatalError& e) {
      return std::string("error ") + e.what();
    }
  };
  auto planned = [&](const std::string& body) -> std::string {
    try {
      std::optional<DeltaPlan> plan = deltaPlan(body);
      return plan ? "object " + deltaApplyPlan(base, *plan) : "absent";
    } catch (const FatalError& e) {
      return std::string("error ") + e.what();
    }
  };
  for (const std::string& body : bodies) EXPECT_EQ(planned(body), parsed(body)) << text::quotedLiteral(body);
  // Agreement would also hold if both paths failed alike, so one body is pinned to its real
  // result. Index 7 is the first encoded delta; a body inserted before it shifts the index.
  EXPECT_EQ(planned(bodies[7]), "object 234ab89");
}

}  // namespace
}  // namespace kelvora::git
