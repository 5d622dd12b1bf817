#include "diff/diff_workspace.h"

#include <limits>
#include <string>

#include "text/fatal_error.h"

namespace kelvora::diff {

namespace {

// Keeps every cell index and every cell value within signed 32 bits.
constexpr std::size_t kMaxDiagonalOffset = std::numeric_limits<std::int32_t>::max() / 2;

}  // namespace

void DiffWorkspace::checkSizes(std::size_t n, std::size_t m) {
  if (n >= kMaxDiagonalOffset || m >= kMaxDiagonalOffset - n) {
    throw FatalError("diff input too large: " + std::to_string(n) + " and " + std::to_string(m) + " elements");
  }
}

std::int32_t DiffWorkspace::prepare(std::size_t n, std::size_t m) {
  checkSizes(n, m);
  const std::size_t off = n + m + 1;
  const std::size_t cells = 2 * off;
  // Cells are written by each search before it reads them, so old values may stay.
  if (forward.size() < cells) forward.resize(cells, -1);
  if (backward.size() < cells) backward.resize(cells, -1);
  return static_cast<std::int32_t>(off);
}

}  // namespace kelvora::diff
