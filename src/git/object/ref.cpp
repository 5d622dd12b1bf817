/*
 * Converts object names between 20 raw bytes and 40 hex digits, and computes them with SHA-1. The
 * readers check the length before touching the content and throw rather than return a partial Ref.
 * The hex writers build on refHexArray, which fixes the lowercase digits, and refHasHexPrefix
 * compares against those same digits without building the text. Sha1 holds one OpenSSL digest
 * context, fed by update and closed by a single finish.
 */
#include "git/object/ref.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "text/fatal_error.h"
#include "text/quoted_literal.h"

namespace kelvora::git {

namespace {
constexpr size_t kFolderDigits = 2;

constexpr char kHexDigits[] = "0123456789abcdef";
char hexDigit(uint8_t nibble) { return kHexDigits[nibble & 0x0F]; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

void invalidBinaryRefError() { throw FatalError("not a valid binary ref"); }

std::string refToBinary(const Ref& ref) { return std::string(ref.bytes.begin(), ref.bytes.end()); }

Ref refFromBinary(std::string_view bytes) {
  // Must come before the copy, since memcpy reads 20 bytes whatever the view's length.
  if (bytes.size() != kRefBytes) invalidBinaryRefError();
  Ref ref;
  std::memcpy(ref.bytes.data(), bytes.data(), kRefBytes);
  return ref;
}

uint8_t hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  throw FatalError("error fromHex: not a valid hex character");
}

namespace {

// The value of each byte as a hex digit; kNotHex for any other byte.
constexpr uint8_t kNotHex = 0xff;
// Filled at compile time with an entry for each unsigned byte value, so a look-up needs no range
// check.
constexpr std::array<uint8_t, 256> kHexValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(kNotHex);
  for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) values['a' + c] = values['A' + c] = static_cast<uint8_t>(10 + c);
  return values;
}();

}  // namespace

Ref refFromHex(std::string_view hex) {
  if (hex.size() != kRefHexDigits) throw FatalError("not a valid hex ref: " + text::quotedLiteral(hex));
  // Every commit read converts two or more of these: one table look-up per
  // digit, and the digit check (with its error) only when one is not hex.
  Ref ref;
  uint8_t bad = 0;
  for (size_t i = 0; i < kRefBytes; ++i) {
    const uint8_t hi = kHexValues[static_cast<unsigned char>(hex[2 * i])];
    const uint8_t lo = kHexValues[static_cast<unsigned char>(hex[2 * i + 1])];
    // A digit's value is at most 0x0f, so only kNotHex sets high bits; OR-ing them in keeps the
    // mark through later good digits.
    bad |= (hi | lo) & 0xf0;
    // The digits "a7" give 10 << 4 | 7 = 0xa7. A byte built from a bad digit is meaningless, but
    // the check after the loop keeps it from being returned.
    ref.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (bad != 0) {
    // hexDigitValue accepts the same digits as the table, so a nonzero mark is certain to end in
    // its error.
    for (char c : hex) hexDigitValue(c);  // throws for the first digit that is not hex
  }
  return ref;
}

Ref refFromHexString(std::string_view text) { return refFromHex(text); }

std::array<char, kRefHexDigits> refHexArray(const Ref& ref) {
  std::array<char, kRefHexDigits> hex;
  for (size_t i = 0; i < kRefBytes; ++i) {
    hex[2 * i] = hexDigit(ref.bytes[i] >> 4);
    hex[2 * i + 1] = hexDigit(ref.bytes[i] & 0x0F);
  }
  return hex;
}

std::string refToHexBytes(const Ref& ref) {
  const auto hex = refHexArray(ref);
  return std::string(hex.begin(), hex.end());
}

std::string refToHexString(const Ref& ref) { return refToHexBytes(ref); }
std::string refHexDigits(const Ref& ref) { return refToHexBytes(ref); }

std::string showRef(const Ref& ref, std::string_view following) {
  std::string text = refToHexBytes(ref);
  text += following;
  return text;
}

std::string showRefList(const std::vector<Ref>& refs) {
  std::string text = "[";
  for (size_t i = 0; i < refs.size(); ++i) {
    if (i > 0) text += ',';
    text += refToHexBytes(refs[i]);
  }
  return text + "]";
}

std::strong_ordering refHasHexPrefix(std::string_view prefix, const Ref& ref) {
  // Digit by digit, without building the hex form: index prefix walks call this per name.
  size_t n = std::min(prefix.size(), kRefHexDigits);
  for (size_t i = 0; i < n; ++i) {
    // Two digits share a byte, high half first: digit 4 is the high half of byte 2, digit 5 its
    // low half.
    uint8_t byte = ref.bytes[i / 2];
    auto digit = static_cast<uint8_t>(hexDigit(i % 2 == 0 ? byte >> 4 : byte & 0x0F));
    auto given = static_cast<uint8_t>(prefix[i]);
    // Characters are compared as unsigned bytes, so 0x80 and above sort after the digits, and "A"
    // (65) sorts before "a" (97) instead of matching it.
    if (given != digit) return given < digit ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // An empty prefix equals every name; one longer than 40 characters sorts after a name whose
  // digits all match.
  return prefix.size() > kRefHexDigits ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::pair<std::string, std::string> refSplitForPath(const Ref& ref) {
  std::string hex = refToHexBytes(ref);
  return {hex.substr(0, kFolderDigits), hex.substr(kFolderDigits)};
}

int refFirstByte(const Ref& ref) { return ref.bytes[0]; }

bool isAllHexBytes(std::string_view bytes) {
  for (char c : bytes) {
    if (!isHexDigit(c)) return false;
  }
  return true;
}

bool isAllHexText(std::string_view text) { return isAllHexBytes(text); }

Sha1::Sha1() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha1(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is released here;
    // EVP_MD_CTX_free accepts the null left by a failed allocation.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw FatalError("sha1: cannot initialise digest");
  }
}

Sha1::~Sha1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

// Chunk boundaries do not affect the digest: "ab" then "c" hashes as "abc".
void Sha1::update(std::string_view chunk) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), chunk.data(), chunk.size());
}

Ref Sha1::finish() {
  Ref ref;
  unsigned int length = 0;
  // A SHA-1 digest is 20 bytes, which is the size of ref.bytes, so it goes straight into the
  // result.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), ref.bytes.data(), &length);
  return ref;
}

Ref refSha1(std::string_view bytes) {
  Sha1 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace kelvora::git
