// The blame reply: the attributed ranges ordered by line, abutting ranges of
// one commit joined, the span of their commit times, and the file's text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "query/core/records.h"

namespace kelvora::query {

// The bounds of an empty blame: no commit time is inside them.
inline constexpr std::int64_t kNoEarliest = 2147483647;
inline constexpr std::int64_t kNoLatest = -2147483648LL;

// Ranges sorted by sourceLineIndex, each joined with the next while that one
// starts right after it and has an equal tag; the first piece's
// sourceOriginalIndex is kept.
std::vector<BlameRangeSource> mergeRangeSources(std::vector<BlameRangeSource> sorted);

// (earliest, latest) of the tags' timestamps; (kNoEarliest, kNoLatest) for no ranges.
std::pair<std::int64_t, std::int64_t> timestampBounds(const std::vector<BlameRangeSource>& ranges);

// The reply for a file of `lines` (decoded, without line feeds), the ranges
// in any order, and the path as the request gave it.
BlameInfo buildBlameInfo(std::span<const std::string_view> lines, std::vector<BlameRangeSource> ranges,
                         std::string_view path);

}  // namespace kelvora::query
