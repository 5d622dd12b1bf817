// The two records that carry all the state of a blame: the lines not yet
// attributed (`BlameRange`) and the lines attributed to the version that
// introduced them (`BlameRangeSource`).
//
// A blame range is located in the line numbers of some version of the file,
// but always remembers where its lines are in the blamed (newest) file:
// line `rangeIndex + k` of that version is line `rangeIndex + rangeOffset + k`
// of the blamed file. Every renumbering keeps `rangeIndex + rangeOffset`.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvora::blame {

// A run of unattributed lines of the blamed file.
struct BlameRange {
  std::int32_t rangeIndex = 0;   // first line, in the version under examination
  std::int32_t rangeSize = 0;    // number of lines
  std::int32_t rangeOffset = 0;  // rangeIndex + rangeOffset = first line in the blamed file

  friend bool operator==(const BlameRange&, const BlameRange&) = default;
};

// A run of lines of the blamed file attributed to one version. The tag is
// opaque to the bookkeeping: it is only copied into the records a step makes.
template <class Tag>
struct BlameRangeSource {
  std::int32_t sourceLineIndex = 0;      // first line in the blamed file
  std::int32_t sourceSize = 0;           // number of lines
  std::int32_t sourceOriginalIndex = 0;  // first line in the version that introduced them
  Tag sourceTag{};

  friend bool operator==(const BlameRangeSource&, const BlameRangeSource&) = default;
};

// Orders attributed ranges by their line in the blamed file alone; two ranges
// starting on the same line are equivalent here even when they are unequal.
struct BySourceLineIndex {
  template <class Tag>
  bool operator()(const BlameRangeSource<Tag>& a, const BlameRangeSource<Tag>& b) const {
    return a.sourceLineIndex < b.sourceLineIndex;
  }
};

// A block of lines added or deleted by one version: lines start .. start+count-1.
struct BlameSpan {
  std::int32_t start = 0;
  std::int32_t count = 0;

  friend bool operator==(const BlameSpan&, const BlameSpan&) = default;
};

// The ranges of a file of `lineCount` lines before the first step: one range (0, n, 0).
std::vector<BlameRange> initialBlameRanges(std::int32_t lineCount);

// Range (i, n, off) moved by `shift` into another numbering: (i - shift, n, off + shift).
BlameRange shiftBlameRange(const BlameRange& range, std::int32_t shift);

// Every range moved by `shift`, order and sizes kept.
std::vector<BlameRange> shiftBlameRanges(const std::vector<BlameRange>& ranges, std::int32_t shift);

}  // namespace kelvora::blame
