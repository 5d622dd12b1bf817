// The line diff searches only the lines whose text is on both sides: a line
// with no equal line on the other side can never be matched, so leaving it out
// changes no shortest script's length, and real source is full of such lines
// (most changed lines are new text). These turn the core's edits over the
// kept lines back into edits over all lines.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "diff/diff_types.h"

namespace kelvora::diff {

// Marks, in `oldMatched` (n entries) and `newMatched` (m entries), the lines
// that the raw edits `keptEdits` over the kept lines leave matched; the kept
// lines stand at `oldKeptAt` and `newKeptAt`. Never fails on consistent input.
void markMatchedLines(const std::vector<DiffEdit>& keptEdits, std::span<const std::int32_t> oldKeptAt,
                      std::span<const std::int32_t> newKeptAt, std::size_t n, std::size_t m,
                      std::vector<std::uint8_t>& oldMatched, std::vector<std::uint8_t>& newMatched);

// Appends to `edits` the edits of the unmatched lines, indices shifted by
// `shift`: for each stretch between two matched lines (and before the first
// and after the last) its old lines as one DiffDel, then its new lines as one
// DiffAdd. The matched lines of both sides pair up in order.
void appendUnmatchedRuns(const std::vector<std::uint8_t>& oldMatched, const std::vector<std::uint8_t>& newMatched,
                         std::int32_t shift, std::vector<DiffEdit>& edits);

}  // namespace kelvora::diff
