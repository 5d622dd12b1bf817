// A model of git's pack delta encoding for the tests: a delta parsed into
// its list of commands, and applied from that list. The object store never
// builds this form (it plans a delta body and copies straight from it,
// git/store/delta.h); the tests and benchmarks hold the plan against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/store/delta.h"
#include "text/fatal_error.h"
#include "text/quoted_literal.h"

namespace kelvora::git {

// Literal bytes (1 to 127) that go into the result unchanged.
struct DeltaCopy {
  std::string bytes;
  bool operator==(const DeltaCopy&) const = default;
};

// A range of the base that goes into the result.
struct DeltaSrc {
  uint64_t offset = 0;
  uint64_t size = 0;
  bool operator==(const DeltaSrc&) const = default;
};

using DeltaCommand = std::variant<DeltaCopy, DeltaSrc>;

struct Delta {
  uint64_t sourceSize = 0;  // the exact length the base must have
  uint64_t resultSize = 0;  // the length of the rebuilt object
  std::vector<DeltaCommand> commands;
  bool operator==(const Delta&) const = default;
};

// One command; absent (consuming nothing) when the input ends inside it.
// Throws FatalError "delta extension not supported" for command byte 0.
inline std::optional<DeltaCommand> deltaCommandParser(DeltaCursor& cursor) {
  const size_t start = cursor.pos;
  if (cursor.pos >= cursor.input.size()) return std::nullopt;
  const auto c = static_cast<uint8_t>(cursor.input[cursor.pos++]);
  if (c == 0) throw FatalError("delta extension not supported");
  if (!(c & 0x80)) {
    if (cursor.input.size() - cursor.pos < c) {
      cursor.pos = start;
      return std::nullopt;
    }
    DeltaCopy copy{std::string(cursor.input.substr(cursor.pos, c))};
    cursor.pos += c;
    return copy;
  }
  // Bits 0-3: which of the four offset bytes follow; bits 4-6: which of the
  // three size bytes; little-endian, absent ones zero; size 0 means 0x10000.
  DeltaSrc src;
  for (int bit = 0; bit < 7; ++bit) {
    if (!(c & (1 << bit))) continue;
    if (cursor.pos >= cursor.input.size()) {
      cursor.pos = start;
      return std::nullopt;
    }
    const uint64_t byte = static_cast<uint8_t>(cursor.input[cursor.pos++]);
    if (bit < 4) src.offset |= byte << (8 * bit);
    else src.size |= byte << (8 * (bit - 4));
  }
  if (src.size == 0) src.size = 0x10000;
  return src;
}

// Grammar of a whole delta: the two sizes, then commands to the end of the input;
// absent when a size is incomplete. Throws as deltaRead.
inline std::optional<Delta> deltaParser(DeltaCursor& cursor) {
  Delta delta;
  auto source = deltaSizeParser(cursor);
  if (!source) return std::nullopt;
  auto result = deltaSizeParser(cursor);
  if (!result) return std::nullopt;
  delta.sourceSize = *source;
  delta.resultSize = *result;
  while (cursor.pos < cursor.input.size()) {
    auto command = deltaCommandParser(cursor);
    if (!command) throw FatalError("corrupt delta");
    delta.commands.push_back(std::move(*command));
  }
  return delta;
}

// The parsed delta; absent when the input ends inside one of the two sizes.
// Throws FatalError "delta extension not supported" (command byte 0) or
// "corrupt delta" (the input ends inside a command).
inline std::optional<Delta> deltaRead(std::string_view bytes) {
  DeltaCursor cursor{bytes};
  return deltaParser(cursor);
}

// The object rebuilt from `base`. Throws FatalError "source size do not
// match" when the base's length is not the source size, and "corrupt delta"
// when a copy reaches outside the base or the commands do not make exactly
// resultSize bytes; both before anything is built.
inline std::string deltaApply(std::string_view base, const Delta& delta) {
  if (base.size() != delta.sourceSize) throw FatalError("source size do not match");
  uint64_t total = 0;
  for (const DeltaCommand& command : delta.commands) {
    const auto* src = std::get_if<DeltaSrc>(&command);
    const uint64_t length = src ? src->size : std::get<DeltaCopy>(command).bytes.size();
    if (src && (src->offset > base.size() || src->size > base.size() - src->offset)) throw FatalError("corrupt delta");
    if (length > delta.resultSize - total) throw FatalError("corrupt delta");
    total += length;
  }
  if (total != delta.resultSize) throw FatalError("corrupt delta");
  std::string out;
  for (const DeltaCommand& command : delta.commands) {
    if (const auto* src = std::get_if<DeltaSrc>(&command)) out.append(base.substr(src->offset, src->size));
    else out.append(std::get<DeltaCopy>(command).bytes);
  }
  return out;
}

// Debug text: DeltaCopy "<bytes>", DeltaSrc <offset> <size>, Delta <source> <result> [..].
inline std::string showDeltaCommand(const DeltaCommand& command) {
  if (const auto* src = std::get_if<DeltaSrc>(&command)) {
    return "DeltaSrc " + std::to_string(src->offset) + " " + std::to_string(src->size);
  }
  return "DeltaCopy " + text::quotedLiteral(std::get<DeltaCopy>(command).bytes);
}

inline std::string showDelta(const Delta& delta) {
  std::string text = "Delta " + std::to_string(delta.sourceSize) + " " + std::to_string(delta.resultSize) + " [";
  for (size_t i = 0; i < delta.commands.size(); ++i) {
    if (i) text += ",";
    text += showDeltaCommand(delta.commands[i]);
  }
  return text + "]";
}

}  // namespace kelvora::git
