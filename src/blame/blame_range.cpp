/*
 * Makes the opening range of a blame and renumbers ranges without changing which blamed-file lines
 * they stand for.
 */
#include "blame/blame_range.h"

namespace kelvora::blame {

std::vector<BlameRange> initialBlameRanges(std::int32_t lineCount) {
  // A file of 0 lines still yields one range, of size 0.
  return {BlameRange{0, lineCount, 0}};
}

BlameRange shiftBlameRange(const BlameRange& range, std::int32_t shift) {
  return BlameRange{range.rangeIndex - shift, range.rangeSize, range.rangeOffset + shift};
}

std::vector<BlameRange> shiftBlameRanges(const std::vector<BlameRange>& ranges, std::int32_t shift) {
  std::vector<BlameRange> shifted;
  shifted.reserve(ranges.size());
  for (const BlameRange& range : ranges) shifted.push_back(shiftBlameRange(range, shift));
  return shifted;
}

}  // namespace kelvora::blame
