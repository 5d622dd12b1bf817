// Helpers shared by the diff tests: sequences written as letters, applying an
// edit script, and a small longest-common-subsequence oracle.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_core.h"
#include "diff/diff_types.h"

namespace kelvora::diff::testing {

// One line per letter of `letters` ("abc" -> "a", "b", "c").
inline std::vector<std::string> linesOf(std::string_view letters) {
  std::vector<std::string> lines;
  for (char c : letters) lines.emplace_back(1, c);
  return lines;
}

inline std::vector<std::string_view> viewsOf(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

inline std::u32string charsOf(std::string_view letters) { return {letters.begin(), letters.end()}; }

// The one-letter lines joined back into their letters.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string letters;
  for (const std::string& line : lines) letters += line;
  return letters;
}

// Applies `edits` (in order, sources into `oldSeq`, additions from `newSeq`);
// returns the result, or an empty optional-like flag through `ok` when an edit
// is out of order or out of range.
template <typename Seq>
Seq applyEdits(const Seq& oldSeq, const Seq& newSeq, const std::vector<DiffEdit>& edits, bool& ok) {
  Seq out{};
  std::size_t at = 0;  // next old element to copy
  ok = true;
  for (const auto& e : edits) {
    std::visit([&](const auto& x) {
      using T = std::decay_t<decltype(x)>;
      const auto src = static_cast<std::size_t>(x.sourceIndex);
      if (x.count < 1 || src < at || src > oldSeq.size()) {
        ok = false;
        return;
      }
      out.insert(out.end(), oldSeq.begin() + at, oldSeq.begin() + src);
      at = src;
      // The common lines before an edit are the same on both sides.
      if (out.size() != static_cast<std::size_t>(x.destIndex)) ok = false;
      if constexpr (std::is_same_v<T, DiffDel>) {
        if (src + x.count > oldSeq.size()) ok = false;
        else at += x.count;
      } else {
        const auto dst = static_cast<std::size_t>(x.destIndex);
        if (dst + x.count > newSeq.size()) ok = false;
        else out.insert(out.end(), newSeq.begin() + dst, newSeq.begin() + dst + x.count);
      }
    }, e);
    if (!ok) return out;
  }
  out.insert(out.end(), oldSeq.begin() + at, oldSeq.end());
  return out;
}

template <typename Seq>
std::size_t lcsLength(const Seq& a, const Seq& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// False when some DiffDel continues the DiffDel before it, or some DiffAdd the
// DiffAdd before it: runs that the driver should have joined.
inline bool runsJoined(const std::vector<DiffEdit>& edits) {
  for (std::size_t i = 1; i < edits.size(); ++i) {
    const auto* d0 = std::get_if<DiffDel>(&edits[i - 1]);
    const auto* d1 = std::get_if<DiffDel>(&edits[i]);
    const auto* a0 = std::get_if<DiffAdd>(&edits[i - 1]);
    const auto* a1 = std::get_if<DiffAdd>(&edits[i]);
    if (d0 && d1 && d0->sourceIndex + d0->count == d1->sourceIndex) return false;
    if (a0 && a1 && a0->destIndex + a0->count == a1->destIndex) return false;
  }
  return true;
}

inline std::size_t editTotal(const std::vector<DiffEdit>& edits) {
  std::size_t total = 0;
  for (const auto& e : edits) std::visit([&](const auto& x) { total += static_cast<std::size_t>(x.count); }, e);
  return total;
}

inline std::string editsText(const std::vector<DiffEdit>& edits) {
  std::string out;
  diffListText(edits, out);
  return out;
}

// What the line diff must give, built the plain way: the common prefix and
// suffix trimmed; of the middle, the lines whose text is not in the other
// side's middle left out; the full search (the generic instance) over the
// rest; then every stretch between two matched lines written as its
// deletion followed by its addition.
inline std::vector<DiffEdit> lineDiffReference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = a.size(), m = b.size(), prefix = 0;
  while (prefix < n && prefix < m && a[prefix] == b[prefix]) ++prefix;
  while (n > prefix && m > prefix && a[n - 1] == b[m - 1]) --n, --m;
  const std::set<std::string> oldTexts(a.begin() + prefix, a.begin() + n);
  const std::set<std::string> newTexts(b.begin() + prefix, b.begin() + m);
  std::vector<std::string> oldKept, newKept;
  std::vector<std::size_t> oldAt, newAt;
  for (std::size_t i = prefix; i < n; ++i) {
    if (newTexts.count(a[i]) == 0) continue;
    oldKept.push_back(a[i]);
    oldAt.push_back(i);
  }
  for (std::size_t j = prefix; j < m; ++j) {
    if (oldTexts.count(b[j]) == 0) continue;
    newKept.push_back(b[j]);
    newAt.push_back(j);
  }
  std::vector<bool> oldMatched(a.size(), true), newMatched(b.size(), true);
  for (std::size_t i = prefix; i < n; ++i) oldMatched[i] = false;
  for (std::size_t j = prefix; j < m; ++j) newMatched[j] = false;
  std::vector<bool> oldKeptMatched(oldKept.size(), true), newKeptMatched(newKept.size(), true);
  const auto equal = [](const std::string& x, const std::string& y) { return x == y; };
  for (const DiffEdit& edit : diffVectors(equal, oldKept, newKept)) {
    if (const auto* del = std::get_if<DiffDel>(&edit)) {
      for (int k = 0; k < del->count; ++k) oldKeptMatched[static_cast<std::size_t>(del->sourceIndex + k)] = false;
    } else {
      const auto& add = std::get<DiffAdd>(edit);
      for (int k = 0; k < add.count; ++k) newKeptMatched[static_cast<std::size_t>(add.destIndex + k)] = false;
    }
  }
  for (std::size_t k = 0; k < oldKept.size(); ++k) oldMatched[oldAt[k]] = oldKeptMatched[k];
  for (std::size_t k = 0; k < newKept.size(); ++k) newMatched[newAt[k]] = newKeptMatched[k];
  std::vector<DiffEdit> edits;
  std::size_t i = 0, j = 0;
  while (i <= a.size() && j <= b.size()) {
    std::size_t i2 = i, j2 = j;
    while (i2 < a.size() && !oldMatched[i2]) ++i2;
    while (j2 < b.size() && !newMatched[j2]) ++j2;
    const auto x = static_cast<std::int32_t>(i), y = static_cast<std::int32_t>(j);
    if (i2 > i) edits.emplace_back(DiffDel{x, y, static_cast<std::int32_t>(i2 - i)});
    if (j2 > j) edits.emplace_back(DiffAdd{static_cast<std::int32_t>(i2), y, static_cast<std::int32_t>(j2 - j)});
    i = i2 + 1;
    j = j2 + 1;
  }
  return edits;
}

}  // namespace kelvora::diff::testing
