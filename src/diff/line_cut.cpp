/*
 * Cuts an over-long line at a character boundary and trims its marked ranges to the characters
 * kept.
 */
#include "diff/line_cut.h"

#include <algorithm>

#include "text/utf8.h"

namespace kelvora::diff {

ShownLine shownLine(std::string_view line, std::size_t limit) {
  // An uncut line is not counted: its keptChars is 0 whatever its length.
  if (line.size() <= limit) return {line, 0, false};
  std::size_t at = 0;
  std::int32_t chars = 0;
  while (at < line.size()) {
    // A length of 0 would stall the loop.
    const std::size_t length = std::max<std::size_t>(1, text::wellFormedSequenceLength(line.substr(at)));
    if (at + length > limit) break;
    at += length;
    ++chars;
  }
  return {line.substr(0, at), chars, true};
}

std::vector<SubModification> clipRanges(const std::vector<SubModification>& ranges, std::int32_t chars) {
  std::vector<SubModification> out;
  for (const SubModification& r : ranges) {
    // Relies on ranges ordered by beg; a later range starting earlier would be lost.
    if (r.beg >= chars) break;
    out.push_back({r.beg, std::min(r.end, chars)});
  }
  return out;
}

}  // namespace kelvora::diff
