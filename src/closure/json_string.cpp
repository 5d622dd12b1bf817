#include "closure/json_string.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "text/utf8.h"

namespace kelvora::closure {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What each ASCII byte is written as, padded to one 8-byte copy.
struct AsciiOutput {
  char text[7];
  std::uint8_t length;
};

constexpr std::array<AsciiOutput, 128> kAsciiOutput = [] {
  std::array<AsciiOutput, 128> table{};
  for (int b = 0; b < 128; ++b) {
    AsciiOutput& o = table[b];
    auto set = [&o](std::string_view text) {
      for (std::size_t k = 0; k < text.size(); ++k) o.text[k] = text[k];
      o.length = static_cast<std::uint8_t>(text.size());
    };
    switch (b) {
      case '"': set("\\\""); break;
      case '\\': set("\\\\"); break;
      case '\n': set("\\n"); break;
      case '\r': set("\\r"); break;
      case '\t': set("\\t"); break;
      default:
        if (b < 0x20 || b == '<' || b == '>') {
          const char text[] = {'\\', 'u', '0', '0', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
          set(std::string_view(text, sizeof text));
        } else {
          const char text[] = {static_cast<char>(b)};
          set(std::string_view(text, 1));
        }
    }
  }
  return table;
}();

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
// The UTF-8 forms of U+2028 and U+2029: E2 80 A8 and E2 80 A9.
constexpr unsigned char kSeparatorLead = 0xE2;
constexpr unsigned char kSeparatorMiddle = 0x80;
constexpr unsigned char kLineSeparatorLast = 0xA8;
constexpr unsigned char kParagraphSeparatorLast = 0xA9;

// Writes ASCII byte `b` as the JSON text wants it; the copy may write up to
// 8 bytes, so the room ends after slack for it.
char* writeAscii(unsigned char b, char* w) {
  const AsciiOutput& o = kAsciiOutput[b];
  std::memcpy(w, o.text, sizeof o.text);
  return w + o.length;
}

constexpr std::size_t kChunk = 16;

// Bit k set when byte k of `chunk` is ASCII but not written as itself.
unsigned asciiAttention(__m128i chunk) {
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(chunk, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i quote = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\'));
  const __m128i less = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('<'));
  const __m128i greater = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('>'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(backslash, _mm_or_si128(less, greater)))));
}

// Copies 16 bytes from `from` to `w`; only a prefix of them may be kept.
void copyChunk(const char* from, char* w) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// No byte grows past six bytes (\u00xx). A block's last chunk and a sequence
// begun in it may reach past the block's end; copies write up to 16 bytes
// beyond what they keep.
constexpr std::size_t kMaxGrowth = 6;
constexpr std::size_t kBlock = 2048;
constexpr std::size_t kLongestSequenceTail = 3;

// Writes the non-ASCII sequence at bytes[i]; returns the index after it.
std::size_t writeNonAscii(std::string_view bytes, std::size_t i, char*& w) {
  const char* data = bytes.data();
  const auto b = static_cast<unsigned char>(data[i]);
  const std::size_t length = text::wellFormedSequenceLength(bytes.substr(i));
  if (length == 0) {
    std::memcpy(w, kReplacementUtf8.data(), kReplacementUtf8.size());
    w += kReplacementUtf8.size();
    return i + 1;
  }
  if (length == 3 && b == kSeparatorLead && static_cast<unsigned char>(data[i + 1]) == kSeparatorMiddle &&
      (static_cast<unsigned char>(data[i + 2]) == kLineSeparatorLast ||
       static_cast<unsigned char>(data[i + 2]) == kParagraphSeparatorLast)) {
    std::memcpy(w, static_cast<unsigned char>(data[i + 2]) == kLineSeparatorLast ? "\\u2028" : "\\u2029", 6);
    w += 6;
    return i + 3;
  }
  std::memcpy(w, data + i, length);
  w += length;
  return i + length;
}

// Escapes bytes[i, at least `end`) to `w`, finishing a chunk or sequence
// that crosses `end`; returns the index reached, with `w` moved past what it
// wrote. Works in chunks of 16: a plain chunk is copied whole, and in an
// ASCII chunk each byte to escape is found by its mask bit, the stretches
// between copied 16 bytes at a time from a local copy of the chunk.
std::size_t escapeBlock(std::string_view bytes, std::size_t i, std::size_t end, char*& w) {
  const char* data = bytes.data();
  alignas(16) char local[2 * kChunk] = {};
  while (i < end) {
    const std::size_t length = std::min(kChunk, bytes.size() - i);
    __m128i chunk;
    if (length == kChunk) {
      chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    } else {
      // The input's last bytes, padded with plain spaces that are not kept.
      std::memset(local, ' ', kChunk);
      std::memcpy(local, data + i, length);
      chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(local));
    }
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    unsigned escapes = asciiAttention(chunk);
    if ((escapes | high) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), chunk);
      i += length;
      w += length;
      continue;
    }
    if (high != 0) {
      for (const std::size_t stop = i + length; i < stop;) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
          w = writeAscii(b, w);
          ++i;
        } else {
          i = writeNonAscii(bytes, i, w);
        }
      }
      continue;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(local), chunk);
    unsigned at = 0;
    while (escapes != 0) {
      const auto k = static_cast<unsigned>(__builtin_ctz(escapes));
      copyChunk(local + at, w);
      w += k - at;
      w = writeAscii(static_cast<unsigned char>(local[k]), w);
      at = k + 1;
      escapes &= escapes - 1;
    }
    copyChunk(local + at, w);
    w += length - at;
    i += length;
  }
  return i;
}

}  // namespace

void appendJsonEscaped(std::string_view bytes, JsonOutput& out) {
  // Each block is written straight into room made for its worst case.
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = std::min(bytes.size(), i + kBlock);
    char* const start = out.room((end - i + kChunk + kLongestSequenceTail) * kMaxGrowth + kChunk);
    char* w = start;
    i = escapeBlock(bytes, i, end, w);
    out.advance(w);
  }
}

void appendJsonEscaped(std::string_view bytes, std::string& out) {
  JsonOutput output;
  appendJsonEscaped(bytes, output);
  out += output.text();
}

void appendJsonString(std::string_view bytes, JsonOutput& out) {
  out.put('"');
  appendJsonEscaped(bytes, out);
  out.put('"');
}

void appendJsonString(std::string_view bytes, std::string& out) {
  JsonOutput output;
  appendJsonString(bytes, output);
  out += output.text();
}

}  // namespace kelvora::closure
