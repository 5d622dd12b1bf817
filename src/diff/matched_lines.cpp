#include "diff/matched_lines.h"

#include <algorithm>

namespace kelvora::diff {

namespace {

// Marks the kept lines of one side that no edit of kind `Removal` (the
// deletions for the old side, the additions for the new one) covers; `index`
// is the edit's index into that side.
template <typename Removal>
void markSide(const std::vector<DiffEdit>& keptEdits, std::int32_t Removal::*index,
              std::span<const std::int32_t> keptAt, std::size_t count, std::vector<std::uint8_t>& matched) {
  matched.assign(count, 0);
  std::int32_t next = 0;  // the first kept line not yet settled
  const auto keepUpTo = [&](std::int32_t end) {
    for (; next < end; ++next) matched[static_cast<std::size_t>(keptAt[static_cast<std::size_t>(next)])] = 1;
  };
  for (const DiffEdit& edit : keptEdits) {
    const auto* removal = std::get_if<Removal>(&edit);
    if (removal == nullptr) continue;
    keepUpTo(removal->*index);
    next = removal->*index + removal->count;
  }
  keepUpTo(static_cast<std::int32_t>(keptAt.size()));
}

std::size_t nextMatched(const std::vector<std::uint8_t>& matched, std::size_t from) {
  return static_cast<std::size_t>(std::find(matched.begin() + static_cast<std::ptrdiff_t>(from), matched.end(), 1) -
                                  matched.begin());
}

}  // namespace

void markMatchedLines(const std::vector<DiffEdit>& keptEdits, std::span<const std::int32_t> oldKeptAt,
                      std::span<const std::int32_t> newKeptAt, std::size_t n, std::size_t m,
                      std::vector<std::uint8_t>& oldMatched, std::vector<std::uint8_t>& newMatched) {
  markSide(keptEdits, &DiffDel::sourceIndex, oldKeptAt, n, oldMatched);
  markSide(keptEdits, &DiffAdd::destIndex, newKeptAt, m, newMatched);
}

void appendUnmatchedRuns(const std::vector<std::uint8_t>& oldMatched, const std::vector<std::uint8_t>& newMatched,
                         std::int32_t shift, std::vector<DiffEdit>& edits) {
  std::size_t i = 0, j = 0;
  for (;;) {
    const std::size_t oldEnd = nextMatched(oldMatched, i), newEnd = nextMatched(newMatched, j);
    const auto x = static_cast<std::int32_t>(i) + shift, y = static_cast<std::int32_t>(j) + shift;
    if (oldEnd > i) edits.emplace_back(DiffDel{x, y, static_cast<std::int32_t>(oldEnd - i)});
    if (newEnd > j) edits.emplace_back(DiffAdd{static_cast<std::int32_t>(oldEnd) + shift, y,
                                               static_cast<std::int32_t>(newEnd - j)});
    if (oldEnd == oldMatched.size() || newEnd == newMatched.size()) return;
    i = oldEnd + 1;  // the matched pair
    j = newEnd + 1;
  }
}

}  // namespace kelvora::diff
