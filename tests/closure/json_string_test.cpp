/*
 * Checks JSON string escaping in three ways: a table of exact inputs and outputs, a slow reference
 * run over seeded random texts, and Node.js reading the strings back. The table feeds both the
 * exact test and the Node test, so a new case is checked for its bytes and for its meaning. The
 * last test follows refined diff ranges, which count code points, through the JSON and into
 * JavaScript slicing. There the ranges must select the same characters even behind repaired bytes.
 */
#include "closure/json_string.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "closure/json_writer.h"
#include "closure/reply_descriptions.h"
#include "diff/refined_diff.h"
#include "support/node_script.h"
#include "text/utf8.h"

namespace kelvora::closure {
namespace {

struct EscapeCase {
  std::string bytes;
  std::string expected;      // the escaped text, without quotes
  std::u32string meaning;    // what a JavaScript reader must get back
};

// Needs b in 0..255, because the high half indexes the sixteen digits without a mask. For example
// 0x1f gives "1f".
std::string hex2(int b) {
  const char* digits = "0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

std::vector<EscapeCase> escapeCases() {
  std::vector<EscapeCase> cases;
  // Covers all 128 ASCII bytes. The strings are built by count and character, since a C string
  // literal would end at the zero byte.
  for (int c = 0; c < 0x80; ++c) {
    std::string expected;
    switch (c) {
      case '"': expected = "\\\""; break;
      case '\\': expected = "\\\\"; break;
      case '\n': expected = "\\n"; break;
      case '\r': expected = "\\r"; break;
      case '\t': expected = "\\t"; break;
      // An HTML parser ends a script element at </script> even inside a JavaScript string, so the
      // angle brackets must not appear raw in embedded JSON.
      case '<': expected = "\\u003c"; break;
      case '>': expected = "\\u003e"; break;
      default: expected = c < 0x20 ? "\\u00" + hex2(c) : std::string(1, static_cast<char>(c));
    }
    cases.push_back({std::string(1, static_cast<char>(c)), expected, std::u32string(1, static_cast<char32_t>(c))});
  }
  const char32_t R = text::kReplacementCharacter;
  const std::string replacement = "\xEF\xBF\xBD";
  // U+2028 and U+2029 end a line in older JavaScript, which rejects them raw inside a literal.
  // U+202A differs from them only in its last byte and must pass through, so a check of the first
  // two bytes alone would fail here.
  cases.push_back({"\xE2\x80\xA8", "\\u2028", U"\u2028"});
  cases.push_back({"\xE2\x80\xA9", "\\u2029", U"\u2029"});
  cases.push_back({"\xE2\x80\xAA", "\xE2\x80\xAA", U"\u202A"});
  // A genuine replacement character passes unchanged, so the output does not tell it apart from a
  // repaired byte.
  cases.push_back({"\xEF\xBF\xBD", "\xEF\xBF\xBD", {R}});
  cases.push_back({"</script>", "\\u003c/script\\u003e", U"</script>"});
  cases.push_back({"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", U"caf\u00E9 \U0001F600"});
  // From here on the input is malformed, and each bad byte costs one replacement. A lead byte must
  // not swallow the character after it, as with the parenthesis below. An encoded surrogate gives
  // three replacements, an overlong slash two, a value above U+10FFFF four, and a sequence cut
  // after two bytes gives two.
  cases.push_back({"\xC3", replacement, {R}});
  cases.push_back({"\xC3(", replacement + "(", {R, U'('}});
  cases.push_back({"\xED\xA0\x80", replacement + replacement + replacement, {R, R, R}});
  cases.push_back({"\xC0\xAF", replacement + replacement, {R, R}});
  cases.push_back({"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement, {R, R, R, R}});
  cases.push_back({"\xE2\x80", replacement + replacement, {R, R}});
  // Long plain runs cross the 8-byte steps of the fast scan at every offset.
  for (std::size_t at = 0; at < 17; ++at) {
    // Seventeen is two steps of eight plus one byte, so the marked character falls on each
    // position of both steps and on the tail.
    std::string bytes(17, 'x');
    bytes[at] = '>';
    std::string expected = bytes.substr(0, at) + "\\u003e" + bytes.substr(at + 1);
    std::u32string meaning(17, U'x');
    meaning[at] = U'>';
    cases.push_back({bytes, expected, meaning});
  }
  return cases;
}

TEST(JsonString, EscapesExactlyAndRepairsEachBadByteAsOneReplacement) {
  for (const auto& c : escapeCases()) {
    std::string escaped;
    // Both functions append to the string they are given, so each gets a fresh one. The second
    // result must be the first with quotes around it.
    appendJsonEscaped(c.bytes, escaped);
    EXPECT_EQ(escaped, c.expected) << "input " << ::testing::PrintToString(c.bytes);
    std::string quoted;
    appendJsonString(c.bytes, quoted);
    EXPECT_EQ(quoted, "\"" + c.expected + "\"");
  }
}

// The rule spelt out per code point, as the oracle of the fast writer.
std::string referenceEscape(std::string_view bytes) {
  // Repair is left to the decoder: bad bytes reach the switch as code points already, so it needs
  // no branch for them.
  std::string out;
  for (char32_t c : text::decodeUtf8Lenient(bytes)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default:
        if (c < 0x20) {
          out += "\\u00" + hex2(static_cast<int>(c));
        } else {
          text::appendUtf8(c, out);
        }
    }
  }
  return out;
}

TEST(JsonString, LongAndMixedTextsMatchTheRuleAtEveryPosition) {
  // Pieces that land on every offset of the writer's chunks and blocks,
  // sequences cut by a block's end included.
  const std::string pieces[] = {"a", "abcdefgh", "\n", "\"", "<", "\x01", "\x7f", "\xC3\xA9", "\xE2\x80\xA8",
                                "\xF0\x9F\x98\x80", "\xC3", "\xED\xA0\x80", "\xFF", "\xE2\x80", " "};
  // The seed is fixed, and the standard fixes this generator's output, so a failing text comes
  // back on the next run.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // The first 200 rounds aim below 80 bytes, the last 100 below 6000, and zero is possible.
    // Whole pieces are appended, so a text can overrun its length by up to 7 bytes. No piece
    // starts with a continuation byte, so a cut sequence is never completed by its neighbour.
    const std::size_t length = rng() % (round < 200 ? 80 : 6000);
    while (bytes.size() < length) bytes += pieces[rng() % std::size(pieces)];
    std::string escaped;
    appendJsonEscaped(bytes, escaped);
    ASSERT_EQ(escaped, referenceEscape(bytes)) << ::testing::PrintToString(bytes);
  }
}

TEST(JsonString, JavaScriptReadsBackWhatWasMeant) {
  // Every case as a JSON string and as a script literal, beside the code points it must mean.
  std::string strings = "[";
  std::string meanings = "[";
  for (const auto& c : escapeCases()) {
    // Anything beyond the opening bracket means an element came before. Both lists take the comma
    // together, which keeps index i the same case in each.
    if (strings.size() > 1) strings += ',', meanings += ',';
    appendJsonString(c.bytes, strings);
    meanings += '[';
    for (std::size_t i = 0; i < c.meaning.size(); ++i) {
      if (i) meanings += ',';
      // Plain decimal numbers, so é is 233 and the expected side does not depend on the escaping
      // under test.
      meanings += std::to_string(static_cast<std::uint32_t>(c.meaning[i]));
    }
    meanings += ']';
  }
  strings += "]";
  meanings += "]";
  // The parentheses make the text an expression for the evaluator. A reported index is a position
  // in escapeCases: 0 to 127 are the ASCII bytes themselves, and 128 is the U+2028 case.
  const auto result = testing::runNodeScript(
      "const fs = require('fs');\n"
      "const text = fs.readFileSync('strings.json', 'utf8');\n"
      "const meanings = JSON.parse(fs.readFileSync('meanings.json', 'utf8'));\n"
      "const parsed = JSON.parse(text);\n"
      "const evaluated = require('vm').runInNewContext('(' + text + ')');\n"
      "let bad = [];\n"
      "meanings.forEach((m, i) => {\n"
      "  const want = String.fromCodePoint(...m);\n"
      "  if (parsed[i] !== want || evaluated[i] !== want) bad.push(i);\n"
      "});\n"
      "process.stdout.write(bad.length ? 'mismatch at ' + bad.join(',') : 'ok');\n",
      {{"strings.json", strings}, {"meanings.json", meanings}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok");
}

TEST(JsonString, RefinedRangesPointAtTheSameCharactersInTheBrowser) {
  // Latin-1 é (a bad byte), a surrogate form and a four-byte character ahead of the change.
  const std::string oldText = "caf\xE9 \xED\xA0\x80 \xF0\x9F\x98\x80 au lait\nsame\n";
  // The shared start "café", surrogate form and emoji decodes to 10 code points but takes 13 bytes
  // here and 11 UTF-16 units, so a range counted in another unit would select the wrong
  // characters.
  const std::string newText = "caf\xE9 \xED\xA0\x80 \xF0\x9F\x98\x80 au chocolat\nsame\n";
  const auto diff = diff::refinedDiff(3, oldText, newText);
  std::string expected = "[";
  bool any = false;
  for (const auto& element : diff) {
    // Commands without ranges add nothing here. The JSON gives them an empty sub array, so the
    // script's loop skips them as well.
    if (!element.command.sub) continue;
    for (std::size_t line = 0; line < element.lines.size(); ++line) {
      const std::u32string chars = text::decodeUtf8Lenient(element.lines[line]);
      // The range lists are indexed by line, so a refined command needs one list for each of its
      // lines, even an empty one.
      for (const auto& range : (*element.command.sub)[line]) {
        if (any) expected += ',';
        any = true;
        // Ranges are half-open, like JavaScript's slice: beg 0 and end 3 select three characters.
        appendJsonString(text::encodeUtf8(chars.substr(range.beg, range.end - range.beg)), expected);
      }
    }
  }
  expected += "]";
  // Without a range both sides would be empty lists and the comparison would pass without testing
  // anything.
  ASSERT_TRUE(any) << "the change must be refined";
  // Array.from splits a string by code point, so the emoji is one element. Slicing the string
  // itself would count it as two.
  const auto result = testing::runNodeScript(
      "const fs = require('fs');\n"
      "const diff = JSON.parse(fs.readFileSync('diff.json', 'utf8'));\n"
      "const expected = JSON.parse(fs.readFileSync('expected.json', 'utf8'));\n"
      "const got = [];\n"
      "for (const d of diff) d.sub.forEach((ranges, line) => {\n"
      "  const chars = Array.from(d.data[line]);\n"
      "  for (const r of ranges) got.push(chars.slice(r.beg, r.end).join(''));\n"
      "});\n"
      "process.stdout.write(JSON.stringify(got) === JSON.stringify(expected) ? 'same' : JSON.stringify(got));\n",
      {{"diff.json", toJson(diff)}, {"expected.json", expected}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "same") << "the server means " << expected;
}

}  // namespace
}  // namespace kelvora::closure
