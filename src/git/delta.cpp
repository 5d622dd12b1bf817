/*
 * Decodes a delta from bytes and rebuilds an object from it and its base. Parsing moves one
 * DeltaCursor forward through two sizes and then commands until the input ends; a command either
 * carries literal bytes (DeltaCopy) or names a range of the base (DeltaSrc). A size or command
 * that runs out of input gives no value, which deltaParser turns into a FatalError once the body
 * has begun. deltaApply walks the commands twice, first to check them and then to write.
 */
#include "git/delta.h"

#include "text/fatal_error.h"
#include "text/quoted_literal.h"

namespace kelvora::git {

namespace {
constexpr uint8_t kMoreBit = 0x80;
constexpr uint8_t kLowSeven = 0x7f;
constexpr unsigned kSizeBitsPerByte = 7;
constexpr unsigned kWordBits = 64;
constexpr uint8_t kCopyFromBase = 0x80;
constexpr int kOffsetBytes = 4;
constexpr int kSizeBytes = 3;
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

// The lowest seven bits come first: 0x90 0x4e reads as 16 + (78 << 7) = 10000. If the input ends
// early, the cursor goes back to the first byte.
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
    // Shifting a 64-bit value by 64 or more is undefined in C++, so later bits are dropped while
    // their bytes are still consumed.
    if (shift < kWordBits) value += static_cast<uint64_t>(b & kLowSeven) << shift;
    shift += kSizeBitsPerByte;
    if (!(b & kMoreBit)) return value;
  }
}

std::optional<DeltaCommand> deltaCommandParser(DeltaCursor& cursor) {
  size_t start = cursor.pos;
  auto fail = [&]() -> std::optional<DeltaCommand> {
    cursor.pos = start;
    return std::nullopt;
  };
  uint8_t c;
  if (!takeByte(cursor, c)) return fail();
  if (c == 0) throw FatalError(kExtension);
  if (!(c & kCopyFromBase)) {
    // Here c is 1 to 127 and counts the literal bytes that follow. The length is tested first
    // because substr would quietly return fewer.
    if (cursor.input.size() - cursor.pos < c) return fail();
    DeltaCopy copy{std::string(cursor.input.substr(cursor.pos, c))};
    cursor.pos += c;
    return copy;
  }
  uint64_t fields[2] = {0, 0};
  int bit = 0;
  for (int field = 0; field < 2; ++field) {
    int count = field == 0 ? kOffsetBytes : kSizeBytes;
    // The bit index runs on across both fields: bits 0 to 3 announce offset bytes, bits 4 to 6
    // size bytes, lowest first. An unset bit means no byte in the input and zero in the value, so
    // 0x91 0x05 0x20 gives offset 5 and size 32.
    for (int i = 0; i < count; ++i, ++bit) {
      if (!(c & (1u << bit))) continue;
      uint8_t b;
      if (!takeByte(cursor, b)) return fail();
      fields[field] |= static_cast<uint64_t>(b) << (8 * i);
    }
  }
  return DeltaSrc{fields[0], fields[1] == 0 ? kDefaultCopySize : fields[1]};
}

std::optional<Delta> deltaParser(DeltaCursor& cursor) {
  Delta delta;
  auto source = deltaSizeParser(cursor);
  if (!source) return std::nullopt;
  auto result = deltaSizeParser(cursor);
  if (!result) return std::nullopt;
  delta.sourceSize = *source;
  delta.resultSize = *result;
  while (cursor.pos < cursor.input.size()) {
    auto command = deltaCommandParser(cursor);
    // A body cut inside a command would rebuild a wrong object.
    if (!command) throw FatalError(kCorrupt);
    delta.commands.push_back(std::move(*command));
  }
  return delta;
}

std::optional<Delta> deltaRead(std::string_view bytes) {
  DeltaCursor cursor{bytes};
  return deltaParser(cursor);
}

std::string deltaApply(std::string_view base, const Delta& delta) {
  if (base.size() != delta.sourceSize) throw FatalError(kSourceSize);
  // Validate everything first: the buffer is then sized by what the commands
  // really make, not by a number the delta merely claims.
  uint64_t total = 0;
  for (const DeltaCommand& command : delta.commands) {
    uint64_t length;
    if (const auto* src = std::get_if<DeltaSrc>(&command)) {
      // Subtracting after the offset test cannot wrap, whereas offset + size could. With a 10-byte
      // base, offset 8 and size 3 fail because 3 > 2.
      if (src->offset > base.size() || src->size > base.size() - src->offset) throw FatalError(kCorrupt);
      length = src->size;
    } else {
      length = std::get<DeltaCopy>(command).bytes.size();
    }
    // The total stays at or below resultSize after every round, so this subtraction cannot wrap
    // either.
    if (length > delta.resultSize - total) throw FatalError(kCorrupt);
    total += length;
  }
  if (total != delta.resultSize) throw FatalError(kCorrupt);
  std::string out;
  out.resize(total);
  char* at = out.data();
  // This pass tests no bounds: the first one proved that the lengths add up to the buffer's size
  // and that each range lies inside the base.
  for (const DeltaCommand& command : delta.commands) {
    if (const auto* src = std::get_if<DeltaSrc>(&command)) {
      base.copy(at, src->size, src->offset);
      at += src->size;
    } else {
      const std::string& bytes = std::get<DeltaCopy>(command).bytes;
      bytes.copy(at, bytes.size());
      at += bytes.size();
    }
  }
  return out;
}

std::string showDeltaCommand(const DeltaCommand& command) {
  if (const auto* src = std::get_if<DeltaSrc>(&command)) {
    return "DeltaSrc " + std::to_string(src->offset) + " " + std::to_string(src->size);
  }
  return "DeltaCopy " + text::quotedLiteral(std::get<DeltaCopy>(command).bytes);
}

std::string showDelta(const Delta& delta) {
  std::string text = "Delta " + std::to_string(delta.sourceSize) + " " + std::to_string(delta.resultSize) + " [";
  for (size_t i = 0; i < delta.commands.size(); ++i) {
    if (i) text += ",";
    text += showDeltaCommand(delta.commands[i]);
  }
  return text + "]";
}

}  // namespace kelvora::git
