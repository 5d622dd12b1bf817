// The one lenient UTF-8 decoding of the system. File contents are bytes; they
// are decoded only for what is shown and for counting characters, never to
// decide whether two lines are equal. Rule: every maximal well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing above U+10FFFF) is one
// code point, and every other byte becomes one U+FFFD on its own.
#pragma once

#include <string>
#include <string_view>

namespace kelvora::text {

// The replacement character that stands for one undecodable byte.
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Code points of `bytes` under the lenient rule. Never fails.
std::u32string decodeUtf8Lenient(std::string_view bytes);

// Append code points of `bytes` under the lenient rule to `out` (no clearing), so one buffer can be reused.
void appendDecodedUtf8Lenient(std::string_view bytes, std::u32string& out);

// Length of the well-formed sequence that starts non-empty `bytes` (1 to 4),
// or 0 when its first byte starts none and so stands for one U+FFFD alone.
std::size_t wellFormedSequenceLength(std::string_view bytes);

// Number of code points that `decodeUtf8Lenient(bytes)` would give.
std::size_t countCodePointsLenient(std::string_view bytes);

// True when every byte of `bytes` belongs to a well-formed sequence (so the lenient rule changes nothing).
bool isValidUtf8(std::string_view bytes);

// Valid UTF-8 of `bytes` under the lenient rule (well-formed input comes back unchanged).
std::string toValidUtf8(std::string_view bytes);
// The same, keeping the bytes' own buffer when they are well-formed already.
std::string toValidUtf8(std::string&& bytes);

// Append the UTF-8 form of `codePoint` to `out`; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUtf8(char32_t codePoint, std::string& out);

// UTF-8 form of a code-point sequence (invalid code points become U+FFFD).
std::string encodeUtf8(std::u32string_view codePoints);

}  // namespace kelvora::text
