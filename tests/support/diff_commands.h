// Short builders of plain diff commands for test tables.
#pragma once

#include <cstdint>

#include "diff/diff_types.h"

namespace kelvora::testing {

// The builders differ only in the action they pass on. All three take orig, dest, size in that
// order, and since each is an int32, swapped arguments still compile and build a different
// command.
inline diff::DiffCommand neu(std::int32_t orig, std::int32_t dest, std::int32_t size) {
  return diff::makeDiffCommand(diff::DiffAction::DiffNeutral, orig, dest, size);
}
inline diff::DiffCommand del(std::int32_t orig, std::int32_t dest, std::int32_t size) {
  return diff::makeDiffCommand(diff::DiffAction::DiffDeletion, orig, dest, size);
}
inline diff::DiffCommand add(std::int32_t orig, std::int32_t dest, std::int32_t size) {
  return diff::makeDiffCommand(diff::DiffAction::DiffAddition, orig, dest, size);
}

}  // namespace kelvora::testing
