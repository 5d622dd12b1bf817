// How much work one diff may spend, and when a line diff's search hands a box
// to the row split (diff/lcs_split.h). Work is counted in diagonals visited by
// the middle-snake search (a search that needs D edits visits about D * D / 4
// of them); a row word of the split counts as a sixth of one, about what each
// costs.
//
// An exact search costs time quadratic in its input when few elements match
// and the matching ones recur everywhere (two 200k-line files drawn from a
// handful of lines would hold a request for minutes). So once a diff has
// spent its budget, each further search stops after `cutCost` iterations and
// splits at the furthest point either direction has reached: the script stays
// valid but may be longer than a shortest one.
#pragma once

#include <cstdint>

namespace kelvora::diff {

// Spent in about a fifth of a second on input that needs it all. The row split
// bounds what a line diff spends by the product of the sizes of the lines
// both sides share, whatever they hold, so every pair with up to about 100k
// shared lines a side stays exact (all of a language's standard library, 120k
// lines, against itself seven years on, spends 85% of it); beyond that a diff
// stays exact unless its changes are many.
inline constexpr std::int64_t kExactWorkBudget = std::int64_t{1} << 26;
// Iterations of a search once the budget is spent: a 200k-line pathological
// pair then ends in well under a second, a few percent above the shortest.
inline constexpr std::int32_t kCutSearchCost = 64;
// Row words per diagonal of work.
inline constexpr std::int64_t kRowWordsPerDiagonal = 6;
// A line diff's search gives up on a box, for the row split, after this many
// diagonals plus a tenth of what the split would cost: small boxes never
// leave the search, so its tie rules decide every small diff.
inline constexpr std::int64_t kSearchBeforeRows = std::int64_t{1} << 14;
inline constexpr std::int64_t kRowsShareOfSearch = 10;

struct SearchLimits {
  std::int64_t exactWork = kExactWorkBudget;
  std::int32_t cutCost = kCutSearchCost;
  std::int64_t searchBeforeRows = kSearchBeforeRows;
};

}  // namespace kelvora::diff
