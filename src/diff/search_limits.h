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

#include <cstddef>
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
  // Where a diff is only worth its shortest script (the character marks of
  // a line pair), it stops at the first search the budget would cut.
  bool stopWhenCut = false;
};

// The character refinement of a text's replaced lines (diff/refine.h): what
// it may spend and how many ranges it may hand the browser. A pair of lines
// past a bound is shown without marks, as a deleted and an added line.
//
// Work is the diff core's diagonals plus the characters decoded. A pair of
// lines keeps the budget any diff has, so every pair refined exactly before
// these bounds existed still is (two unrelated 6 KB lines spend half of it,
// the longest line of a real source tree rarely a thousandth); a pair that
// would exceed it gets no marks instead of approximate ones, within about a
// fifth of a second. A text's pairs share a few times that, so a file of
// thousands of long rewritten lines still answers in about a second.
inline constexpr std::int64_t kRefinePairWork = kExactWorkBudget;
inline constexpr std::int64_t kRefineTextWork = kExactWorkBudget * 4;
// Lines longer together than this are never decoded for refinement: their
// search arrays alone would take twenty bytes a character (a 60 MiB line
// would hold gigabytes), and no one reads marks in a megabyte-long line.
inline constexpr std::size_t kRefinePairBytes = std::size_t{1} << 20;
// Ranges a line may carry (beyond these it is noise, not a guide to the
// eye) and ranges a text's refinement may hand out in all: each is about 16
// bytes of reply, so a text's marks stay within a few MB.
inline constexpr std::size_t kRefineLineRanges = std::size_t{1} << 14;
inline constexpr std::size_t kRefineTextRanges = std::size_t{1} << 18;

struct RefineLimits {
  std::int64_t pairWork = kRefinePairWork;
  std::int64_t textWork = kRefineTextWork;
  std::size_t pairBytes = kRefinePairBytes;
  std::size_t lineRanges = kRefineLineRanges;
  std::size_t textRanges = kRefineTextRanges;
};

}  // namespace kelvora::diff
