/*
 * Runs one table of well-formed and broken byte strings through decoding, counting and repairing,
 * so the three must agree on where each sequence ends. The remaining tests cover round trips,
 * appending and the encoder's own handling of invalid code points.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace kelvora::text {
namespace {

struct LenientCase {
  const char* name;
  std::string bytes;
  std::u32string codePoints;
};

// A broken sequence is not folded into one mark: the two bytes E2 82 before "a" give two
// replacements, and the surrogate form ED A0 80 gives three.
TEST(Utf8Lenient, EveryByteOutsideAWellFormedSequenceIsOneReplacement) {
  const char32_t R = kReplacementCharacter;
  const LenientCase cases[] = {
      {"empty", "", U""},
      {"ascii", "ab\r\n", U"ab\r\n"},
      {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
      {"lone continuation", "a\x80" "b", {U'a', R, U'b'}},
      {"truncated three-byte form: one per byte", "\xE2\x82" "a", {R, R, U'a'}},
      {"truncated at end", "x\xF0\x9F\x98", {U'x', R, R, R}},
      {"overlong two-byte slash", "\xC0\xAF", {R, R}},
      {"overlong three-byte", "\xE0\x80\xAF", {R, R, R}},
      {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
      {"highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"bytes FE and FF", "\xFE\xFF", {R, R}},
      {"replacement character itself is valid", "\xEF\xBF\xBD", {R}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf8Lenient(c.bytes), c.codePoints) << c.name;
    EXPECT_EQ(countCodePointsLenient(c.bytes), c.codePoints.size()) << c.name;
    // The expected text comes from encodeUtf8 itself; the tests below hold that function to
    // literal bytes.
    EXPECT_EQ(toValidUtf8(c.bytes), encodeUtf8(c.codePoints)) << c.name;
  }
}

TEST(Utf8Lenient, WellFormedTextRoundTripsUnchanged) {
  const std::string text = "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end";
  EXPECT_EQ(toValidUtf8(text), text);
  EXPECT_EQ(encodeUtf8(decodeUtf8Lenient(text)), text);
}

TEST(Utf8Lenient, AppendKeepsWhatTheBufferHeld) {
  std::u32string buffer = U"x";
  appendDecodedUtf8Lenient("y\xFF", buffer);
  EXPECT_EQ(buffer, (std::u32string{U'x', U'y', kReplacementCharacter}));
}

// 0xD800 is the first surrogate and 0x110000 is one past the highest code point; EF BF BD is
// U+FFFD in UTF-8.
TEST(Utf8Encode, InvalidCodePointsBecomeReplacement) {
  std::string out;
  appendUtf8(0xD800, out);
  appendUtf8(0x110000, out);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvora::text
