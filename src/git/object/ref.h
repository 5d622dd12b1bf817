// The 20-byte SHA-1 name of a git object, with its raw and hexadecimal
// forms. A Ref is always exactly 20 bytes: every way of making one checks
// the length (or the 40 hex digits) and fails with a fixed fatal message.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora::git {

inline constexpr size_t kRefBytes = 20;
inline constexpr size_t kRefHexDigits = 40;

struct Ref {
  std::array<uint8_t, kRefBytes> bytes{};
  bool operator==(const Ref&) const = default;
  // Bytewise over unsigned bytes, which is also the order of the hex forms.
  std::strong_ordering operator<=>(const Ref&) const = default;
};

// Throws FatalError "not a valid binary ref".
[[noreturn]] void invalidBinaryRefError();

// The 20 raw bytes.
std::string refToBinary(const Ref& ref);
// `bytes` as a Ref; throws invalidBinaryRefError unless it holds exactly 20 bytes.
Ref refFromBinary(std::string_view bytes);

// 0..15 for "0"-"9", "A"-"F", "a"-"f"; throws FatalError
// "error fromHex: not a valid hex character" for any other byte.
uint8_t hexDigitValue(char c);
// The Ref spelt by exactly 40 hex digits (either case); throws FatalError
// "not a valid hex ref: " + quotedLiteral(input) for another length, and the
// hexDigitValue error for a non-hex byte.
Ref refFromHex(std::string_view hex);
// As refFromHex, for text (this system's texts are byte strings).
Ref refFromHexString(std::string_view text);

// The 40 lowercase hex digits.
std::string refToHexBytes(const Ref& ref);
// The same digits as a fixed array, for writers that must not allocate per ref.
std::array<char, kRefHexDigits> refHexArray(const Ref& ref);
std::string refToHexString(const Ref& ref);
std::string refHexDigits(const Ref& ref);

// Debug text: the hex digits followed by `following`.
std::string showRef(const Ref& ref, std::string_view following = {});
// Debug text of a list: "[" hex "," hex "]", "[]" when empty.
std::string showRefList(const std::vector<Ref>& refs);

// Compares `prefix` with the first min(size, 40) characters of the hex form:
// equal when the hex form starts with `prefix`. Case-sensitive (the hex form
// is lowercase), so names sorted by Ref can be walked in prefix order.
std::strong_ordering refHasHexPrefix(std::string_view prefix, const Ref& ref);

// The hex form split as a loose object's folder (2) and file name (38).
std::pair<std::string, std::string> refSplitForPath(const Ref& ref);
// The first raw byte, 0..255 (a pack index's fan-out bucket).
int refFirstByte(const Ref& ref);
// True when every byte is a hex digit of either case; true for empty input.
bool isAllHexBytes(std::string_view bytes);
bool isAllHexText(std::string_view text);

// Incremental SHA-1 of bytes given in chunks.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void update(std::string_view chunk);
  // The digest of everything given; the hasher must not be used afterwards.
  Ref finish();

 private:
  void* context_;
};

// The SHA-1 digest of `bytes` as a Ref (git's object name of a header+body).
Ref refSha1(std::string_view bytes);

}  // namespace kelvora::git

template <>
struct std::hash<kelvora::git::Ref> {
  size_t operator()(const kelvora::git::Ref& ref) const noexcept {
    // SHA-1 output is uniform, so its first bytes are already a good hash.
    size_t value = 0;
    for (size_t i = 0; i < sizeof(size_t); ++i) value = (value << 8) | ref.bytes[i];
    return value;
  }
};
