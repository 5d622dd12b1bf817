#include "closure/json_string.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace kelvora::closure {

namespace {

// What a byte needs: nothing, an ASCII escape, or a look at its UTF-8 sequence.
enum ByteClass : std::uint8_t { kPlain, kAsciiEscape, kNonAscii };

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 0x20; ++b) table[b] = kAsciiEscape;
  for (int b = 0x80; b < 0x100; ++b) table[b] = kNonAscii;
  for (char c : {'"', '\\', '<', '>'}) table[static_cast<unsigned char>(c)] = kAsciiEscape;
  return table;
}();

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
// The UTF-8 forms of U+2028 and U+2029: E2 80 A8 and E2 80 A9.
constexpr unsigned char kSeparatorLead = 0xE2;
constexpr unsigned char kSeparatorMiddle = 0x80;
constexpr unsigned char kLineSeparatorLast = 0xA8;
constexpr unsigned char kParagraphSeparatorLast = 0xA9;

void appendAsciiEscape(unsigned char b, std::string& out) {
  switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// True when one of the 8 bytes of `word` is not kPlain. Bit tricks: a byte is
// below 0x20, has its top bit set, or equals one of the four escaped ASCII
// characters.
bool wordNeedsAttention(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  return ((word & kHighs) | below | hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\')) |
          hasZeroByte(word ^ (kOnes * '<')) | hasZeroByte(word ^ (kOnes * '>'))) != 0;
}

// Index of the first byte at or after `i` that is not kPlain (or the size).
std::size_t skipPlain(std::string_view bytes, std::size_t i) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    if (wordNeedsAttention(word)) break;
    i += 8;
  }
  while (i < size && kByteClass[static_cast<unsigned char>(data[i])] == kPlain) ++i;
  return i;
}

}  // namespace

void appendJsonEscaped(std::string_view bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t runEnd = skipPlain(bytes, i);
    out.append(bytes.data() + i, runEnd - i);
    i = runEnd;
    if (i == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (kByteClass[b] == kAsciiEscape) {
      appendAsciiEscape(b, out);
      ++i;
      continue;
    }
    const std::size_t length = text::wellFormedSequenceLength(bytes.substr(i));
    if (length == 0) {
      out += kReplacementUtf8;
      ++i;
    } else if (length == 3 && b == kSeparatorLead && static_cast<unsigned char>(bytes[i + 1]) == kSeparatorMiddle &&
               (static_cast<unsigned char>(bytes[i + 2]) == kLineSeparatorLast ||
                static_cast<unsigned char>(bytes[i + 2]) == kParagraphSeparatorLast)) {
      out += static_cast<unsigned char>(bytes[i + 2]) == kLineSeparatorLast ? "\\u2028" : "\\u2029";
      i += length;
    } else {
      out.append(bytes.data() + i, length);
      i += length;
    }
  }
}

void appendJsonString(std::string_view bytes, std::string& out) {
  out += '"';
  appendJsonEscaped(bytes, out);
  out += '"';
}

}  // namespace kelvora::closure
