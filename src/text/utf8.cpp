#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace kelvora::text {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Text is mostly ASCII: eight bytes are tested at once for a top bit.
constexpr std::size_t kWordBytes = sizeof(std::uint64_t);
bool isAsciiWord(const char* p) {
  constexpr std::uint64_t kTopBits = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, p, kWordBytes);
  return (word & kTopBits) == 0;
}

// Decodes one well-formed sequence at the start of `s` (non-empty). Returns its
// length, or 0 when the first byte does not start one; the code point goes to `cp`.
std::size_t decodeOne(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!isContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > kMaxCodePoint) return 0;
  if (value >= kSurrogateFirst && value <= kSurrogateLast) return 0;
  cp = value;
  return length;
}

// Returns where the well-formed run starting at `from` ends: the first byte that
// starts no sequence, or the size of `bytes` when the rest is well formed.
std::size_t wellFormedRunEnd(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  while (i < bytes.size()) {
    if (i + kWordBytes <= bytes.size() && isAsciiWord(bytes.data() + i)) {
      i += kWordBytes;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = decodeOne(bytes.substr(i), cp);
    if (length == 0) return i;
    i += length;
  }
  return bytes.size();
}

// Calls `sink(codePoint)` for each code point of `bytes` under the lenient rule.
template <typename Sink>
void forEachCodePoint(std::string_view bytes, Sink sink) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII runs are the common case; keep them off the general path.
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      sink(static_cast<char32_t>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = decodeOne(bytes.substr(i), cp);
    if (length == 0) {
      sink(kReplacementCharacter);
      ++i;
    } else {
      sink(cp);
      i += length;
    }
  }
}

}  // namespace

std::size_t wellFormedSequenceLength(std::string_view bytes) {
  char32_t cp = 0;
  return decodeOne(bytes, cp);
}

void appendDecodedUtf8Lenient(std::string_view bytes, std::u32string& out) {
  forEachCodePoint(bytes, [&](char32_t cp) { out.push_back(cp); });
}

std::u32string decodeUtf8Lenient(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  appendDecodedUtf8Lenient(bytes, out);
  return out;
}

std::size_t countCodePointsLenient(std::string_view bytes) {
  std::size_t count = 0;
  forEachCodePoint(bytes, [&](char32_t) { ++count; });
  return count;
}

void appendUtf8(char32_t cp, std::string& out) {
  if (cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t cp : codePoints) appendUtf8(cp, out);
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  return wellFormedRunEnd(bytes, 0) == bytes.size();
}

std::string toValidUtf8(std::string_view bytes) {
  // Well-formed runs are copied whole; only a byte that starts no sequence is replaced.
  std::string out;
  out.reserve(bytes.size());
  std::size_t runStart = 0;
  while (true) {
    const std::size_t runEnd = wellFormedRunEnd(bytes, runStart);
    out.append(bytes.substr(runStart, runEnd - runStart));
    if (runEnd == bytes.size()) break;
    appendUtf8(kReplacementCharacter, out);
    runStart = runEnd + 1;
  }
  return out;
}

std::string toValidUtf8(std::string&& bytes) {
  if (isValidUtf8(bytes)) return std::move(bytes);
  return toValidUtf8(std::string_view(bytes));
}

}  // namespace kelvora::text
