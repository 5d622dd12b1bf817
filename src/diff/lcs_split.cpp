#include "diff/lcs_split.h"

#include <algorithm>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace kelvora::diff {

namespace {

constexpr std::size_t kWordBits = 64;
constexpr std::uint32_t kNoMask = ~std::uint32_t{0};
// An id with at least one line in this many words of the old side reads a
// mask of its own instead of building it from positions; at most 64 times this
// many ids qualify, so the masks of both numberings take at most 16 times this
// many bytes per old line.
constexpr std::size_t kMaskFactor = 8;

// a + b + carry, the carry out left in `carry` (0 or 1).
std::uint64_t addWithCarry(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if defined(__x86_64__)
  unsigned long long sum = 0;
  carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &sum);
  return sum;
#else
  const unsigned __int128 sum = static_cast<unsigned __int128>(a) + b + carry;
  carry = static_cast<std::uint64_t>(sum >> kWordBits);
  return static_cast<std::uint64_t>(sum);
#endif
}

// One row over `words` words of V with M read from `row` from bit `low` on
// (the row has a spare zero word at its end); `lastMask` keeps the bits of
// the last word that stand for lines of the box.
void denseRow(const std::uint64_t* row, std::size_t low, std::size_t words, std::uint64_t lastMask,
              std::uint64_t* v) {
  const std::uint64_t* from = row + low / kWordBits;
  const std::size_t shift = low % kWordBits;
  std::uint64_t carry = 0;
  const auto update = [&](std::size_t k, std::uint64_t m) {
    const std::uint64_t x = v[k];
    v[k] = addWithCarry(x, x & m, carry) | (x & ~m);
  };
  if (shift == 0) {
    for (std::size_t k = 0; k + 1 < words; ++k) update(k, from[k]);
    update(words - 1, from[words - 1] & lastMask);
    return;
  }
  for (std::size_t k = 0; k + 1 < words; ++k) update(k, (from[k] >> shift) | (from[k + 1] << (kWordBits - shift)));
  update(words - 1, ((from[words - 1] >> shift) | (from[words] << (kWordBits - shift))) & lastMask);
}

}  // namespace

void LcsSplitter::prepare(std::span<const std::uint32_t> oldIds, std::span<const std::uint32_t> newIds,
                          std::size_t distinct) {
  old_ = oldIds;
  new_ = newIds;
  const std::size_t n = oldIds.size();
  start_.assign(distinct + 1, 0);
  for (std::uint32_t id : oldIds) ++start_[id + 1];
  for (std::size_t i = 0; i < distinct; ++i) start_[i + 1] += start_[i];
  forward_.positions.resize(n);
  backward_.positions.resize(n);
  std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t x = 0; x < n; ++x) forward_.positions[fill[oldIds[x]]++] = static_cast<std::uint32_t>(x);
  for (std::size_t id = 0; id < distinct; ++id) {
    for (std::uint32_t k = start_[id]; k < start_[id + 1]; ++k) {
      backward_.positions[start_[id + 1] - 1 - (k - start_[id])] =
          static_cast<std::uint32_t>(n - 1 - forward_.positions[k]);
    }
  }
  maskWords_ = n / kWordBits + 2;
  maskRow_.assign(distinct, kNoMask);
  forward_.masks.clear();
  backward_.masks.clear();
  std::uint32_t rows = 0;
  for (std::size_t id = 0; id < distinct; ++id) {
    const std::size_t count = start_[id + 1] - start_[id];
    if (count == 0 || count * kMaskFactor < maskWords_) continue;
    maskRow_[id] = rows++;
    for (Side* side : {&forward_, &backward_}) {
      side->masks.resize(std::size_t{rows} * maskWords_, 0);
      std::uint64_t* row = side->masks.data() + (rows - 1) * maskWords_;
      for (std::uint32_t k = start_[id]; k < start_[id + 1]; ++k) {
        const std::uint32_t x = side->positions[k];
        row[x / kWordBits] |= std::uint64_t{1} << (x % kWordBits);
      }
    }
  }
}

std::int64_t LcsSplitter::cost(const DiffBox& box) {
  const std::int64_t words = (std::int64_t{box.x1} - box.x0 + kWordBits - 1) / kWordBits;
  return words * (std::int64_t{box.y1} - box.y0);
}

// Bit x of the vector stands for old line x0 + x (x1 - 1 - x when reversed); a
// clear bit is a line taken into the common subsequence so far. Each new line
// updates it as V = (V + (V & M)) | (V & ~M), M its equal old lines.
void LcsSplitter::rows(const Side& side, bool reversed, std::int32_t x0, std::int32_t x1, std::int32_t from,
                       std::int32_t to, std::vector<std::int32_t>& prefixZeros) {
  const auto n = static_cast<std::int32_t>(old_.size());
  const auto length = static_cast<std::size_t>(x1 - x0);
  // The box in the side's own numbering.
  const auto low = static_cast<std::uint32_t>(reversed ? n - x1 : x0);
  const auto high = static_cast<std::uint32_t>(reversed ? n - x0 : x1);
  const std::size_t words = (length + kWordBits - 1) / kWordBits;
  const std::uint64_t lastMask =
      length % kWordBits == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (length % kWordBits)) - 1;
  bits_.assign(words, ~std::uint64_t{0});
  std::uint64_t* v = bits_.data();
  const auto step = reversed ? -1 : 1;
  for (std::int32_t j = reversed ? to - 1 : from; reversed ? j >= from : j < to; j += step) {
    const std::uint32_t id = new_[static_cast<std::size_t>(j)];
    std::uint64_t carry = 0;
    if (maskRow_[id] != kNoMask) {
      denseRow(side.masks.data() + std::size_t{maskRow_[id]} * maskWords_, low, words, lastMask, v);
      continue;
    }
    const std::uint32_t* p = std::lower_bound(side.positions.data() + start_[id],
                                              side.positions.data() + start_[id + 1], low);
    const std::uint32_t* const end = std::lower_bound(p, side.positions.data() + start_[id + 1], high);
    if (p == end) continue;
    // A word whose M is 0 changes only by a carry coming in, and a carry
    // passes a word of ones unchanged: between positions, the carry stops at
    // the first word with a clear bit and the rest is skipped.
    for (std::size_t k = (*p - low) / kWordBits; k < words;) {
      std::uint64_t m = 0;
      while (p != end && (*p - low) / kWordBits == k) m |= std::uint64_t{1} << ((*p++ - low) % kWordBits);
      const std::uint64_t x = v[k];
      v[k] = addWithCarry(x, x & m, carry) | (x & ~m);
      const std::size_t next = p == end ? words : (*p - low) / kWordBits;
      ++k;
      if (carry != 0) {
        while (k < next && v[k] == ~std::uint64_t{0}) ++k;
        if (k == next) continue;  // the carry goes on into the next position's word (or out)
        v[k] |= v[k] + 1;         // no carry out: the word has a clear bit
        carry = 0;
      }
      k = next;
    }
  }
  prefixZeros.resize(length + 1);
  prefixZeros[0] = 0;
  std::int32_t zeros = 0;
  for (std::size_t x = 0; x < length; ++x) {
    zeros += static_cast<std::int32_t>((v[x / kWordBits] >> (x % kWordBits) & 1) == 0);
    prefixZeros[x + 1] = zeros;
  }
}

LcsSplitter::Split LcsSplitter::split(const DiffBox& box) {
  const std::int32_t ymid = box.y0 + (box.y1 - box.y0) / 2;
  rows(forward_, false, box.x0, box.x1, box.y0, ymid, headZeros_);
  rows(backward_, true, box.x0, box.x1, ymid, box.y1, tailZeros_);
  // The common subsequence of the box is at most the head's through old line
  // x0 + i plus the tail's from there, with equality for the best i.
  const std::int32_t length = box.x1 - box.x0;
  std::int32_t best = -1, at = 0;
  for (std::int32_t i = 0; i <= length; ++i) {
    const std::int32_t total = headZeros_[static_cast<std::size_t>(i)] + tailZeros_[static_cast<std::size_t>(length - i)];
    if (total > best) {
      best = total;
      at = i;
    }
  }
  return {box.x0 + at, ymid, best};
}

}  // namespace kelvora::diff
