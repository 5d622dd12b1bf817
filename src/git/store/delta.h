// git's pack delta encoding: parsing a delta body and rebuilding an object
// from its base. Both operations are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// Cursor grammars over one delta body; each returns nullopt (consuming nothing)
// when the input ends first.
struct DeltaCursor {
  std::string_view input;
  size_t pos = 0;
};
// A little-endian base-128 size number; bits beyond bit 63 are dropped.
std::optional<uint64_t> deltaSizeParser(DeltaCursor& cursor);
// One command; throws FatalError "delta extension not supported" for command byte 0.
std::optional<DeltaCommand> deltaCommandParser(DeltaCursor& cursor);

// Grammar of a whole delta: the two sizes, then commands to the end of the input;
// nullopt when a size is incomplete. Throws as deltaRead.
std::optional<Delta> deltaParser(DeltaCursor& cursor);
// The parsed delta; nullopt when the input ends inside one of the two sizes.
// Throws FatalError "delta extension not supported" (command byte 0) or
// "corrupt delta" (the input ends inside a command).
std::optional<Delta> deltaRead(std::string_view bytes);

// A delta body checked once, so that applying it is a plain copying loop:
// its two sizes, its command bytes (all well formed) and whether the
// commands fit a base of sourceSize and make exactly resultSize bytes.
struct DeltaPlan {
  uint64_t sourceSize = 0;
  uint64_t resultSize = 0;
  std::string_view commands;  // a view of the body given to deltaPlan
  bool fits = false;
};
// The plan of a delta body, allocating nothing; absent and throwing exactly
// as deltaRead does on the same bytes.
std::optional<DeltaPlan> deltaPlan(std::string_view body);
// The object rebuilt from `base` by a planned delta whose body is still
// alive; throws as deltaApply does for the same delta.
std::string deltaApplyPlan(std::string_view base, const DeltaPlan& plan);

// The object rebuilt from `base`, in one buffer of the delta's result size.
// Throws FatalError "source size do not match" when the base's length is not the
// source size, and "corrupt delta" when a copy reaches outside the base or the
// commands do not make exactly resultSize bytes; both before anything is built.
std::string deltaApply(std::string_view base, const Delta& delta);

// Debug text: DeltaCopy "<bytes>", DeltaSrc <offset> <size>, Delta <source> <result> [..].
std::string showDeltaCommand(const DeltaCommand& command);
std::string showDelta(const Delta& delta);

}  // namespace kelvora::git
