/*
 * Shows stored name bytes as UTF-8 text, and turns request text back into the stored names it may
 * stand for.
 */
#include "text/names.h"

#include "text/utf8.h"

namespace kelvora::text {
namespace {

constexpr char32_t kLastLatin1 = 0xFF;
constexpr char32_t kLastAscii = 0x7F;

}  // namespace

void appendNameText(std::string& out, std::string_view bytes) {
  if (isValidUtf8(bytes)) {
    out += bytes;
    return;
  }
  for (char byte : bytes) appendUtf8(static_cast<unsigned char>(byte), out);
}

std::string nameText(std::string_view bytes) {
  std::string out;
  appendNameText(out, bytes);
  return out;
}

std::vector<std::string> nameCandidates(std::string_view text) {
  std::vector<std::string> out{toValidUtf8(text)};
  std::u32string characters = decodeUtf8Lenient(text);
  std::string bytes;
  bool widened = false;
  for (char32_t c : characters) {
    if (c > kLastLatin1) return out;
    widened |= c > kLastAscii;
    bytes += static_cast<char>(static_cast<unsigned char>(c));
  }
  // ASCII has the same bytes both ways, so it gives one candidate; "é" gives C3 A9, then E9.
  if (widened) out.push_back(std::move(bytes));
  return out;
}

}  // namespace kelvora::text
