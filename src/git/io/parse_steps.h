// A cursor over one contiguous byte buffer, with the small matching steps
// that every body parser is built of. Each step either succeeds, giving its
// value and moving past what it consumed, or fails (an empty optional or
// false) having consumed nothing, so a caller can try an alternative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvora::git {

class ParseCursor {
 public:
  explicit ParseCursor(std::string_view input) : input_(input) {}

  bool atEnd() const { return pos_ >= input_.size(); }
  size_t position() const { return pos_; }
  void rewind(size_t position) { pos_ = position; }
  // The next byte without consuming it; absent at the end.
  std::optional<char> peek() const {
    if (atEnd()) return std::nullopt;
    return input_[pos_];
  }
  // Everything not yet consumed, which is then consumed.
  std::string_view takeRest() {
    std::string_view rest = input_.substr(pos_);
    pos_ = input_.size();
    return rest;
  }

  // One byte equal to `byte`; false when it differs or the input has ended.
  bool expectByte(char byte) {
    if (atEnd() || input_[pos_] != byte) return false;
    ++pos_;
    return true;
  }
  // The next bytes equal to `literal` as a whole; false when they differ or too few remain.
  bool expectLiteral(std::string_view literal) {
    if (input_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }
  // The run before the first `stop` byte (the stop byte stays); all the rest
  // when there is none. Never fails.
  std::string_view takeUntilByte(char stop) {
    size_t end = input_.find(stop, pos_);
    if (end == std::string_view::npos) end = input_.size();
    std::string_view run = input_.substr(pos_, end - pos_);
    pos_ = end;
    return run;
  }
  // As takeUntilByte, stopping at either byte.
  std::string_view takeUntilEitherByte(char stop1, char stop2) {
    size_t end = pos_;
    while (end < input_.size() && input_[end] != stop1 && input_[end] != stop2) ++end;
    std::string_view run = input_.substr(pos_, end - pos_);
    pos_ = end;
    return run;
  }
  // Exactly the next `n` bytes, whatever they are; absent when fewer remain.
  std::optional<std::string_view> takeBytes(size_t n) {
    if (input_.size() - pos_ < n) return std::nullopt;
    std::string_view bytes = input_.substr(pos_, n);
    pos_ += n;
    return bytes;
  }
  // One or more ASCII digits, accumulated in 32 bits and wrapping on overflow.
  std::optional<int32_t> decimalNumber() {
    auto value = digitRun(10);
    if (!value) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
  }
  // As decimalNumber in 64 bits (time stamps).
  std::optional<int64_t> decimalNumber64() {
    auto value = digitRun(10);
    if (!value) return std::nullopt;
    return static_cast<int64_t>(*value);
  }
  // One or more octal digits, accumulated in 32 bits and wrapping (tree modes).
  std::optional<int32_t> octalNumber() {
    auto value = digitRun(8);
    if (!value) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
  }
  // "-" or "+" or nothing, then decimalNumber; a sign without a digit fails.
  std::optional<int32_t> signedDecimal() {
    size_t start = pos_;
    bool negative = expectByte('-');
    if (!negative) expectByte('+');
    auto value = decimalNumber();
    if (!value) {
      pos_ = start;
      return std::nullopt;
    }
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(*value)) : *value;
  }

 private:
  // Digits below `base`, accumulated modulo 2^64 (callers narrow as they need).
  std::optional<uint64_t> digitRun(unsigned base) {
    size_t end = pos_;
    uint64_t value = 0;
    while (end < input_.size()) {
      unsigned digit = static_cast<unsigned char>(input_[end]) - static_cast<unsigned>('0');
      if (digit >= base) break;
      value = value * base + digit;
      ++end;
    }
    if (end == pos_) return std::nullopt;
    pos_ = end;
    return value;
  }

  std::string_view input_;
  size_t pos_ = 0;
};

}  // namespace kelvora::git
