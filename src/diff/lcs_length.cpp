#include "diff/lcs_length.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

namespace kelvora::diff {

namespace {

constexpr std::size_t kWordBits = 64;

// A line that occurs at least once in this many words of the shorter side
// gets a bit mask of its own: building its mask from positions would cost
// more than reading it. At most this many times 64 lines qualify, so the
// masks take at most that many times the bit vector's memory.
constexpr std::size_t kDenseFactor = 8;

// Adds with carry in and out.
std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
  std::uint64_t sum = 0;
  const bool first = __builtin_add_overflow(a, b, &sum);
  const bool second = __builtin_add_overflow(sum, carry, &sum);
  carry = (first || second) ? 1 : 0;
  return sum;
}

// One row per line of the longer side over a bit vector V of the shorter side
// (a clear bit marks a line taken into the subsequence so far):
// V = (V + (V & M)) | (V & ~M), M the positions in the shorter side of the
// row's line; the length is the number of clear bits at the end. Rare lines
// build M word by word from their sorted positions, frequent ones read it.
std::int64_t bitParallelLcs(const std::vector<std::uint32_t>& shortIds, const std::vector<std::uint32_t>& longIds,
                            std::size_t distinct) {
  const std::size_t n = shortIds.size();
  const std::size_t words = (n + kWordBits - 1) / kWordBits;
  // Positions of every id in the shorter side, grouped by id, increasing.
  std::vector<std::uint32_t> start(distinct + 1, 0);
  for (std::uint32_t id : shortIds) ++start[id + 1];
  for (std::size_t i = 0; i < distinct; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> positions(n);
  std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) positions[fill[shortIds[i]]++] = static_cast<std::uint32_t>(i);

  constexpr std::uint32_t kSparse = ~std::uint32_t{0};
  std::vector<std::uint32_t> maskRow(distinct, kSparse);
  std::vector<std::uint64_t> masks;
  for (std::size_t id = 0; id < distinct; ++id) {
    if ((start[id + 1] - start[id]) * kDenseFactor < words || start[id + 1] == start[id]) continue;
    maskRow[id] = static_cast<std::uint32_t>(masks.size() / words);
    masks.resize(masks.size() + words, 0);
    std::uint64_t* row = masks.data() + masks.size() - words;
    for (std::uint32_t p = start[id]; p < start[id + 1]; ++p) {
      row[positions[p] / kWordBits] |= std::uint64_t{1} << (positions[p] % kWordBits);
    }
  }

  std::vector<std::uint64_t> v(words, ~std::uint64_t{0});
  for (std::uint32_t id : longIds) {
    std::uint32_t p = start[id];
    const std::uint32_t end = start[id + 1];
    if (p == end) continue;
    std::uint64_t carry = 0;
    if (maskRow[id] != kSparse) {
      const std::uint64_t* row = masks.data() + std::size_t{maskRow[id]} * words;
      for (std::size_t k = 0; k < words; ++k) {
        const std::uint64_t x = v[k];
        v[k] = addWithCarry(x, x & row[k], carry) | (x & ~row[k]);
      }
      continue;
    }
    // A word whose M is 0 changes only by a carry coming in, so the words up
    // to the next position are skipped whenever no carry is pending.
    for (std::size_t k = positions[p] / kWordBits; k < words;) {
      std::uint64_t m = 0;
      while (p != end && positions[p] / kWordBits == k) m |= std::uint64_t{1} << (positions[p++] % kWordBits);
      const std::uint64_t x = v[k];
      v[k] = addWithCarry(x, x & m, carry) | (x & ~m);
      if (carry != 0) {
        ++k;
      } else if (p == end) {
        break;
      } else {
        k = positions[p] / kWordBits;
      }
    }
  }
  std::int64_t zeros = 0;
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t word = v[k];
    if (k + 1 == words && n % kWordBits != 0) word |= ~std::uint64_t{0} << (n % kWordBits);
    zeros += std::popcount(~word);
  }
  return zeros;
}

}  // namespace

std::int64_t lcsLength(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  // A common prefix and suffix belong to every longest common subsequence.
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  a = a.subspan(prefix, a.size() - prefix - suffix);
  b = b.subspan(prefix, b.size() - prefix - suffix);
  if (a.size() > b.size()) std::swap(a, b);
  // A hash map rather than the diff's own interning keeps the oracle independent of it.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  for (std::string_view line : a) ids.try_emplace(line, static_cast<std::uint32_t>(ids.size()));
  const auto distinct = static_cast<std::uint32_t>(ids.size());
  std::vector<std::uint8_t> inLonger(distinct + 1, 0);
  std::vector<std::uint32_t> shortIds, longIds;
  longIds.reserve(b.size());
  for (std::string_view line : b) {
    const auto found = ids.find(line);
    // Lines absent from the shorter side match nothing: one id stands for all of them.
    const std::uint32_t id = found == ids.end() ? distinct : found->second;
    inLonger[id] = 1;
    longIds.push_back(id);
  }
  // Lines of the shorter side absent from the longer one match nothing either;
  // left in, they would only lengthen the carry chains.
  shortIds.reserve(a.size());
  for (std::string_view line : a) {
    const std::uint32_t id = ids.find(line)->second;
    if (inLonger[id] != 0) shortIds.push_back(id);
  }
  return static_cast<std::int64_t>(prefix + suffix) + bitParallelLcs(shortIds, longIds, distinct + 1);
}

}  // namespace kelvora::diff
