/*
 * Turns a blame's attributed ranges and lines into the reply: sorts the ranges, joins neighbours,
 * takes the time bounds from the joined ranges and rebuilds the text from its lines.
 */
#include "query/history/blame_info.h"

#include <algorithm>
#include <tuple>

#include "text/utf8.h"

namespace kelvora::query {

std::vector<BlameRangeSource> mergeRangeSources(std::vector<BlameRangeSource> sorted) {
  std::vector<BlameRangeSource> out;
  for (BlameRangeSource& range : sorted) {
    if (!out.empty()) {
      BlameRangeSource& last = out.back();
      if (std::int64_t{last.sourceLineIndex} + last.sourceSize == range.sourceLineIndex &&
          commitOverviewEq(last.sourceTag, range.sourceTag)) {
        last.sourceSize += range.sourceSize;
        continue;
      }
    }
    out.push_back(std::move(range));
  }
  return out;
}

std::pair<std::int64_t, std::int64_t> timestampBounds(const std::vector<BlameRangeSource>& ranges) {
  if (ranges.empty()) return {kNoEarliest, kNoLatest};
  // From the first range, not the sentinels: times past 2038 are no bound to clip at.
  std::int64_t earliest = ranges.front().sourceTag.overviewTimestamp;
  std::int64_t latest = earliest;
  for (const BlameRangeSource& range : ranges) {
    earliest = std::min(earliest, range.sourceTag.overviewTimestamp);
    latest = std::max(latest, range.sourceTag.overviewTimestamp);
  }
  return {earliest, latest};
}

BlameInfo buildBlameInfo(std::span<const std::string_view> lines, std::vector<BlameRangeSource> ranges,
                         std::string_view path) {
  // The merge compares a range only with the last one kept, so neighbours out of order would stay
  // unjoined.
  std::sort(ranges.begin(), ranges.end(), blame::BySourceLineIndex{});
  BlameInfo out;
  size_t size = 0;
  // One byte more a line for the feed added below, which the last line gets too: "a" and "b"
  // reserve 4 bytes for "a\nb\n".
  for (std::string_view line : lines) size += line.size() + 1;
  out.blameData.reserve(size);
  for (std::string_view line : lines) {
    out.blameData += line;
    out.blameData += '\n';
  }
  out.blameFilename = text::toValidUtf8(path);
  out.blameRanges = mergeRangeSources(std::move(ranges));
  std::tie(out.blameEarliest, out.blameLatest) = timestampBounds(out.blameRanges);
  return out;
}

}  // namespace kelvora::query
