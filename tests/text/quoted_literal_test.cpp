/*
 * Pins the quoted form of byte strings: named escapes for control bytes, decimal ones for high
 * bytes, and an empty \& where the next character would be read into the escape.
 */
#include "text/quoted_literal.h"

#include <gtest/gtest.h>

namespace kelvora::text {
namespace {

TEST(QuotedLiteral, EscapesEveryByteClass) {
  struct Case {
    std::string input;
    std::string quoted;
  };
  // The case with a zero byte passes its length, since a plain literal would end there.
  const Case cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"it's", "\"it's\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
      {std::string("\0\x01\x06", 3), "\"\\NUL\\SOH\\ACK\""},
      {"\x0f\x10\x1b\x1f", "\"\\SI\\DLE\\ESC\\US\""},
      {"\x7f", "\"\\DEL\""},
      {"\xff", "\"\\255\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedLiteral(c.input), c.quoted) << c.quoted;
}

TEST(QuotedLiteral, SeparatesEscapesFromCharactersThatWouldExtendThem) {
  // Unguarded, this would read as the single escape \1281.
  EXPECT_EQ(quotedLiteral("\x80" "1"), "\"\\128\\&1\"");
  EXPECT_EQ(quotedLiteral("\x80\x81"), "\"\\128\\129\"");
  // \SO before H would read as \SOH, which is byte 1.
  EXPECT_EQ(quotedLiteral("\x0e" "H"), "\"\\SO\\&H\"");
  EXPECT_EQ(quotedLiteral("\x0e" "I"), "\"\\SOI\"");
  // Only a numeric escape needs the guard before a digit.
  EXPECT_EQ(quotedLiteral("\n1"), "\"\\n1\"");
  EXPECT_EQ(quotedLiteral("\x7f" "1"), "\"\\DEL1\"");
  EXPECT_EQ(quotedLiteral("\"\\\n\xe9" "1\t"), "\"\\\"\\\\\\n\\233\\&1\\t\"");
}

}  // namespace
}  // namespace kelvora::text
