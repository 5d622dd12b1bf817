// Helpers shared by the diff tests: sequences written as letters, applying an
// edit script, and a small longest-common-subsequence oracle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace kelvora::diff::testing
