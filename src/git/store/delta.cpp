#include "git/store/delta.h"

#include <array>
#include <cstring>

#include "text/fatal_error.h"
#include "text/uninitialized_string.h"

namespace kelvora::git {

namespace {
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kLowSeven = 0x7f;
constexpr unsigned kSizeBitsPerByte = 7;
constexpr unsigned kWordBits = 64;
constexpr uint8_t kCopyFromBase = 0x80;
// A copy whose size bytes are all absent or zero copies this many bytes.
constexpr uint64_t kDefaultCopySize = 0x10000;
constexpr const char* kExtension = "delta extension not supported";
constexpr const char* kCorrupt = "corrupt delta";
constexpr const char* kSourceSize = "source size do not match";

bool takeByte(DeltaCursor& cursor, uint8_t& out) {
  if (cursor.pos >= cursor.input.size()) return false;
  out = static_cast<uint8_t>(cursor.input[cursor.pos++]);
  return true;
}

}  // namespace

std::optional<uint64_t> deltaSizeParser(DeltaCursor& cursor) {
  size_t start = cursor.pos;
  uint64_t value = 0;
  unsigned shift = 0;
  for (;;) {
    uint8_t b;
    if (!takeByte(cursor, b)) {
      cursor.pos = start;
      return std::nullopt;
    }
    if (shift < kWordBits) value += static_cast<uint64_t>(b & kLowSeven) << shift;
    shift += kSizeBitsPerByte;
    if (!(b & kMoreBit)) return value;
  }
}

namespace {

// The fields of a copy command `c` from `p` on: bits 0-3 say which offset
// bytes follow, bits 4-6 which size bytes, little-endian, absent ones zero.
// The caller has made sure they are there. Gives the byte after them.
inline const uint8_t* decodeCopy(uint8_t c, const uint8_t* p, uint64_t& offset, uint64_t& size) {
  offset = 0;
  size = 0;
  if (c & 0x01) offset = *p++;
  if (c & 0x02) offset |= uint64_t{*p++} << 8;
  if (c & 0x04) offset |= uint64_t{*p++} << 16;
  if (c & 0x08) offset |= uint64_t{*p++} << 24;
  if (c & 0x10) size = *p++;
  if (c & 0x20) size |= uint64_t{*p++} << 8;
  if (c & 0x40) size |= uint64_t{*p++} << 16;
  if (size == 0) size = kDefaultCopySize;
  return p;
}

const uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// The number of field bytes a copy command announces: one per flag bit 0-6.
constexpr std::array<uint8_t, 128> kFieldBytes = [] {
  std::array<uint8_t, 128> counts{};
  for (unsigned c = 0; c < counts.size(); ++c) {
    for (unsigned bits = c; bits; bits &= bits - 1) ++counts[c];
  }
  return counts;
}();

// Adds one command's bytes to the running total of a delta; false when a
// copy reaches outside a base of `sourceSize` or the total passes `resultSize`.
bool fitsAfter(uint64_t& total, bool fromBase, uint64_t offset, uint64_t size, uint64_t sourceSize,
               uint64_t resultSize) {
  if (fromBase && (offset > sourceSize || size > sourceSize - offset)) return false;
  if (size > resultSize - total) return false;
  total += size;
  return true;
}

}  // namespace

std::optional<DeltaPlan> deltaPlan(std::string_view body) {
  DeltaCursor cursor{body};
  auto source = deltaSizeParser(cursor);
  if (!source) return std::nullopt;
  auto result = deltaSizeParser(cursor);
  if (!result) return std::nullopt;
  DeltaPlan plan{*source, *result, body.substr(cursor.pos), true};
  // Checked on raw bytes, allocating nothing: a body has thousands of commands.
  const uint8_t* at = bytesOf(plan.commands);
  const uint8_t* end = at + plan.commands.size();
  uint64_t total = 0;
  while (at < end) {
    uint8_t c = *at++;
    uint64_t offset = 0, size = c;
    if (c & kCopyFromBase) {
      if (static_cast<size_t>(end - at) < kFieldBytes[c & kLowSeven]) throw FatalError(kCorrupt);
      at = decodeCopy(c, at, offset, size);
    } else if (c != 0) {
      if (static_cast<size_t>(end - at) < c) throw FatalError(kCorrupt);
      at += c;
    } else {
      throw FatalError(kExtension);
    }
    if (plan.fits) plan.fits = fitsAfter(total, c & kCopyFromBase, offset, size, plan.sourceSize, plan.resultSize);
  }
  plan.fits = plan.fits && total == plan.resultSize;
  return plan;
}

std::string deltaApplyPlan(std::string_view base, const DeltaPlan& plan) {
  if (base.size() != plan.sourceSize) throw FatalError(kSourceSize);
  if (!plan.fits) throw FatalError(kCorrupt);
  std::string out = text::uninitializedString(plan.resultSize);
  // The plan has checked every command, so this loop only copies, and it
  // writes every byte of the buffer.
  const uint8_t* at = bytesOf(plan.commands);
  const uint8_t* end = at + plan.commands.size();
  char* to = out.data();
  while (at < end) {
    uint8_t c = *at++;
    if (c & kCopyFromBase) {
      uint64_t offset, size;
      at = decodeCopy(c, at, offset, size);
      std::memcpy(to, base.data() + offset, size);
      to += size;
    } else {
      std::memcpy(to, at, c);
      at += c;
      to += c;
    }
  }
  return out;
}

}  // namespace kelvora::git
