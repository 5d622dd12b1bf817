#include "text/quoted_literal.h"

#include <array>
#include <cstdint>

namespace kelvora::text {

namespace {

// Mnemonics of the control bytes 0x00-0x1F; the entries 0x07-0x0D are
// written as single letters instead and are left empty here.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "",    "",    "",    "",
    "",    "",    "",    "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
constexpr std::string_view kLetterEscapes = "abtnvfr";  // 0x07 .. 0x0D
constexpr uint8_t kFirstLetterEscape = 0x07;
constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kFirstHighByte = 0x80;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The escaped form of one byte, and whether a following digit (`digit`)
// or "H" (`letterH`) would run into it.
struct ByteForm {
  std::string text;
  bool guardDigit = false;
  bool guardH = false;
};

ByteForm formOf(uint8_t byte) {
  if (byte == '"') return {"\\\""};
  if (byte == '\\') return {"\\\\"};
  if (byte >= 0x20 && byte < kDelete) return {std::string(1, static_cast<char>(byte))};
  if (byte == kDelete) return {"\\DEL"};
  if (byte >= kFirstHighByte) return {"\\" + std::to_string(byte), true};
  if (byte >= kFirstLetterEscape && byte < kFirstLetterEscape + kLetterEscapes.size()) {
    return {std::string("\\") + kLetterEscapes[byte - kFirstLetterEscape]};
  }
  return {"\\" + std::string(kControlNames[byte]), false, byte == kShiftOut};
}

}  // namespace

std::string quotedLiteral(std::string_view bytes) {
  std::string out = "\"";
  ByteForm previous;
  for (char c : bytes) {
    ByteForm form = formOf(static_cast<uint8_t>(c));
    char first = form.text[0];
    if ((previous.guardDigit && isDigit(first)) || (previous.guardH && first == 'H')) out += "\\&";
    out += form.text;
    previous = std::move(form);
  }
  out += '"';
  return out;
}

}  // namespace kelvora::text
