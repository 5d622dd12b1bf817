// git's pack delta encoding: checking a delta body and rebuilding an object
// from its base. Both operations are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::git {

// Cursor grammars over one delta body; each returns nullopt (consuming nothing)
// when the input ends first.
struct DeltaCursor {
  std::string_view input;
  size_t pos = 0;
};
// A little-endian base-128 size number; bits beyond bit 63 are dropped.
std::optional<uint64_t> deltaSizeParser(DeltaCursor& cursor);

// A delta body checked once, so that applying it is a plain copying loop:
// its two sizes, its command bytes (all well formed) and whether the
// commands fit a base of sourceSize and make exactly resultSize bytes.
struct DeltaPlan {
  uint64_t sourceSize = 0;
  uint64_t resultSize = 0;
  std::string_view commands;  // a view of the body given to deltaPlan
  bool fits = false;
};
// The plan of a delta body, allocating nothing; absent when the body ends
// inside one of the two sizes. Throws FatalError "delta extension not
// supported" (command byte 0) or "corrupt delta" (the body ends inside a
// command).
std::optional<DeltaPlan> deltaPlan(std::string_view body);
// The object rebuilt from `base` by a planned delta whose body is still
// alive, in one buffer of the delta's result size. Throws FatalError "source
// size do not match" when the base's length is not the source size, and
// "corrupt delta" when a copy reaches outside the base or the commands do not
// make exactly resultSize bytes; both before anything is built.
std::string deltaApplyPlan(std::string_view base, const DeltaPlan& plan);

}  // namespace kelvora::git
