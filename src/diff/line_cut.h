// Lines too long to draw are sent cut. A page lays out a drawn line in one
// piece: a minified file of megabytes on one line would hold the browser for
// many seconds and the reply for as many megabytes, so such a line keeps only
// its start and the browser is told the whole line's length.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

// The bytes of a line that are shown. Far above any line of ordinary source
// (a few KB), and small enough that the page draws the longest line it is
// sent, highlighted and marked in a thousand places, in one task of about a
// tenth of a second (a line of 32 KiB takes a quarter).
inline constexpr std::size_t kShownLineBytes = 16 * 1024;

// What is shown of one line: at most `limit` bytes, ending on a character's
// boundary (lenient UTF-8: an undecodable byte is a character of its own).
struct ShownLine {
  std::string_view kept;
  std::int32_t keptChars;  // code points in `kept`
  bool cut;
};

ShownLine shownLine(std::string_view line, std::size_t limit = kShownLineBytes);

// `ranges` (code points) restricted to the first `chars` characters.
std::vector<SubModification> clipRanges(const std::vector<SubModification>& ranges, std::int32_t chars);

}  // namespace kelvora::diff
