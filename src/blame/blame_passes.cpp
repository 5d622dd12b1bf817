#include "blame/blame_passes.h"

#include <optional>

namespace kelvora::blame {

namespace {

// Ends of runs are compared in 64 bits so that no input can overflow.
std::int64_t endOf(std::int32_t start, std::int32_t count) {
  return std::int64_t{start} + count;
}

}  // namespace

UntaggedAdditions blameAdditionsUntagged(const std::vector<BlameSpan>& added,
                                         const std::vector<BlameRange>& ranges) {
  UntaggedAdditions out;
  std::int32_t shift = 0;  // added lines before the current position
  std::size_t nextRange = 0;
  std::size_t nextSpan = 0;
  std::optional<BlameRange> range;        // the front range
  std::optional<BlameRange> splitRest;    // the second piece of a split front range
  std::optional<BlameSpan> span;          // the front span

  for (;;) {
    if (!range) {
      if (splitRest) {
        range = splitRest;
        splitRest.reset();
      } else if (nextRange < ranges.size()) {
        range = ranges[nextRange++];
      } else {
        break;  // spans left over are ignored
      }
    }
    if (!span) {
      if (nextSpan < added.size()) {
        span = added[nextSpan++];
      } else {
        out.handedOn.push_back(shiftBlameRange(*range, shift));
        if (splitRest) out.handedOn.push_back(shiftBlameRange(*splitRest, shift));
        for (; nextRange < ranges.size(); ++nextRange) {
          out.handedOn.push_back(shiftBlameRange(ranges[nextRange], shift));
        }
        break;
      }
    }
    const auto [i, n, off] = *range;
    const auto [ai, an] = *span;
    if (n == 0) {
      range.reset();
    } else if (an == 0) {
      span.reset();
    } else if (endOf(i, n) <= ai) {
      out.handedOn.push_back(shiftBlameRange(*range, shift));
      range.reset();
    } else if (endOf(ai, an) <= i) {
      shift += an;
      span.reset();
    } else if (ai < i) {
      shift += i - ai;
      span = BlameSpan{i, an - (i - ai)};
    } else if (i < ai) {
      out.handedOn.push_back(BlameRange{i - shift, ai - i, off + shift});
      range = BlameRange{ai, n - (ai - i), off};
    } else if (endOf(i, n) <= endOf(ai, an)) {
      out.attributed.push_back(AttributedRun{i + off, n, i});
      shift += n;
      span = BlameSpan{ai + n, an - n};
      range.reset();
    } else {
      // Longer than the span: the first piece is attributed on the next turn.
      range = BlameRange{i, an, off};
      splitRest = BlameRange{i + an, n - an, off};
    }
  }
  return out;
}

std::vector<BlameRange> blameDeletions(const std::vector<BlameSpan>& deleted,
                                       const std::vector<BlameRange>& ranges) {
  if (ranges.empty() || deleted.empty()) return ranges;
  std::vector<BlameRange> out;
  out.reserve(ranges.size() + deleted.size());
  std::int32_t shift = 0;  // minus the deleted lines before the current position
  std::size_t nextRange = 1;
  std::size_t nextSpan = 1;
  BlameRange range = ranges[0];
  BlameSpan span = deleted[0];
  for (;;) {
    const std::int32_t start = range.rangeIndex - shift;  // in the previous version
    if (span.start <= start) {
      shift -= span.count;
      if (nextSpan == deleted.size()) {
        out.push_back(shiftBlameRange(range, shift));
        for (; nextRange < ranges.size(); ++nextRange) {
          out.push_back(shiftBlameRange(ranges[nextRange], shift));
        }
        return out;
      }
      span = deleted[nextSpan++];
    } else if (span.start < endOf(start, range.rangeSize)) {
      const std::int32_t before = span.start - start;
      out.push_back(BlameRange{start, before, range.rangeOffset + shift});
      range = BlameRange{range.rangeIndex + before, range.rangeSize - before, range.rangeOffset};
    } else {
      out.push_back(BlameRange{start, range.rangeSize, range.rangeOffset + shift});
      if (nextRange == ranges.size()) return out;  // spans left over are ignored
      range = ranges[nextRange++];
    }
  }
}

}  // namespace kelvora::blame
