// What every fuzz target shares: the input as pieces, the one failure a
// parser may report besides an absent value, and a small strict JSON reader
// of our own that checks what the writer produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/fatal_error.h"

namespace kelvora::fuzz {

inline std::string_view asView(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken property: report it the way a sanitizer would, so libFuzzer keeps the input.
[[noreturn]] inline void propertyFails(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::kelvora::fuzz::propertyFails(#condition); \
  } while (false)

// Runs `body`; the documented fatal error is an allowed outcome, anything else escapes.
template <class Body>
void allowingFatal(Body&& body) {
  try {
    body();
  } catch (const FatalError&) {
  }
}

// Reads the input as consecutive pieces, each prefixed by its length: the
// fuzzer mutates lengths and bytes alike, and the last piece takes the rest.
class Pieces {
 public:
  explicit Pieces(std::string_view input) : input_(input) {}
  // A piece of at most 2^16 bytes whose length comes from two bytes.
  std::string_view take() {
    if (input_.size() < 2) return takeRest();
    size_t length = static_cast<unsigned char>(input_[0]) | size_t{static_cast<unsigned char>(input_[1])} << 8;
    input_.remove_prefix(2);
    if (length > input_.size()) length = input_.size();
    std::string_view piece = input_.substr(0, length);
    input_.remove_prefix(length);
    return piece;
  }
  std::string_view takeRest() {
    std::string_view rest = input_;
    input_ = {};
    return rest;
  }
  uint8_t byte() {
    if (input_.empty()) return 0;
    uint8_t b = static_cast<unsigned char>(input_[0]);
    input_.remove_prefix(1);
    return b;
  }
  bool empty() const { return input_.empty(); }

 private:
  std::string_view input_;
};

// The input split at every NUL byte (arguments, paths).
inline std::vector<std::string> splitAtNul(std::string_view input) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    size_t end = input.find('\0', start);
    words.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return words;
}

// A strict JSON reader (RFC 8259) that keeps every string value, decoded to
// UTF-8. Loops only over the text: nesting is counted, not recursed.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // True when the whole text is one JSON value (whitespace around it allowed).
  bool readDocument() {
    skipSpace();
    if (!readValues()) return false;
    skipSpace();
    return pos_ == text_.size();
  }
  // The decoded string values and keys, in text order.
  const std::vector<std::string>& strings() const { return strings_; }

  // Reads one string literal at the read point; its decoded UTF-8 bytes.
  std::optional<std::string> readString() {
    if (!consume('"')) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t point = *unit;
          if (point >= 0xD800 && point < 0xDC00) {
            if (!consume('\\') || !consume('u')) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return std::nullopt;
            point = 0x10000 + ((point - 0xD800) << 10) + (*low - 0xDC00);
          } else if (point >= 0xDC00 && point < 0xE000) {
            return std::nullopt;
          }
          appendUtf8(point, out);
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  bool readValues() {
    // Open containers: '{' or '['; after each value, what may follow depends on the innermost.
    std::vector<char> open;
    while (true) {
      skipSpace();
      if (pos_ >= text_.size()) return false;
      char c = text_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        skipSpace();
        if (consume(c == '{' ? '}' : ']')) {
          if (!afterValue(open)) return false;
          if (open.empty()) return true;
          continue;
        }
        open.push_back(c);
        if (c == '{' && !readKey()) return false;
        continue;
      }
      if (!readScalar()) return false;
      if (!afterValue(open)) return false;
      if (open.empty()) return true;
    }
  }
  // After a value: a comma (and a key inside an object) or closing brackets.
  // False on a syntax error; leaves `open` empty when the document's value is done.
  bool afterValue(std::vector<char>& open) {
    while (!open.empty()) {
      skipSpace();
      if (consume(',')) {
        if (open.back() == '{' && !readKey()) return false;
        return true;
      }
      if (!consume(open.back() == '{' ? '}' : ']')) return false;
      open.pop_back();
    }
    return true;
  }
  bool readKey() {
    skipSpace();
    auto key = readString();
    if (!key) return false;
    strings_.push_back(std::move(*key));
    skipSpace();
    return consume(':');
  }
  bool readScalar() {
    char c = text_[pos_];
    if (c == '"') {
      auto s = readString();
      if (!s) return false;
      strings_.push_back(std::move(*s));
      return true;
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    return readNumber();
  }
  bool readNumber() {
    size_t start = pos_;
    consume('-');
    if (consume('0')) {
    } else if (!digits()) {
      return false;
    }
    if (consume('.') && !digits()) return false;
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!consume('+')) consume('-');
      if (!digits()) return false;
    }
    return pos_ > start;
  }
  bool digits() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  std::optional<char32_t> hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }
  static void appendUtf8(char32_t p, std::string& out) {
    if (p < 0x80) {
      out.push_back(static_cast<char>(p));
    } else if (p < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (p >> 6)));
      out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    } else if (p < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (p >> 12)));
      out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (p >> 18)));
      out.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
    }
  }
  bool consume(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<std::string> strings_;
};

// True when `text` holds no raw "<", ">", U+2028 or U+2029: none can end a
// script element or a JavaScript string literal.
inline bool scriptSafe(std::string_view text) {
  return text.find('<') == std::string_view::npos && text.find('>') == std::string_view::npos &&
         text.find("\xE2\x80\xA8") == std::string_view::npos && text.find("\xE2\x80\xA9") == std::string_view::npos;
}

}  // namespace kelvora::fuzz
