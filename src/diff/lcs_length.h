// The length of a longest common subsequence of two line lists, computed
// without the diff core: a shortest edit script has exactly
// n + m - 2 * lcsLength(old, new) additions and deletions, so tests and the
// benchmark check the line diff's minimality against it on inputs far beyond
// a quadratic table. Bit-parallel over the shorter side: time n * m / 64,
// memory linear.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvora::diff {

// Length of a longest common subsequence of `a` and `b`, lines equal when
// their bytes are equal. Never fails.
std::int64_t lcsLength(std::span<const std::string_view> a, std::span<const std::string_view> b);

}  // namespace kelvora::diff
