#include "diff/line_diff.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "diff/diff_core.h"

namespace kelvora::diff {
namespace {

constexpr std::size_t kWordBytes = sizeof(std::uint64_t);

// The top bit of each byte of the eight at `p` set exactly where that byte is
// an LF (exact: no borrow crosses from one byte into the next). Lines are
// found eight bytes at a time: a search per line would pay a call per line,
// and short lines are the rule.
std::uint64_t lineFeedBits(const char* p) {
  constexpr std::uint64_t kLineFeeds = 0x0a0a0a0a0a0a0a0aULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::uint64_t word = 0;
  std::memcpy(&word, p, kWordBytes);
  const std::uint64_t x = word ^ kLineFeeds;  // a zero byte where an LF was
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

std::size_t countLineFeeds(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::size_t count = 0;
  std::size_t i = 0;
  // Each byte of (bits >> 7) is 0 or 1; the multiplication sums them into the top byte.
  for (; i + kWordBytes <= text.size(); i += kWordBytes) count += ((lineFeedBits(text.data() + i) >> 7) * kOnes) >> 56;
  for (; i < text.size(); ++i) count += text[i] == '\n';
  return count;
}

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // One cheap counting pass spares the vector its regrowth copies.
  lines.reserve(countLineFeeds(text) + 1);
  std::size_t start = 0;
  auto lineFeedAt = [&](std::size_t at) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  };
  std::size_t i = 0;
  for (; i + kWordBytes <= text.size(); i += kWordBytes) {
    for (std::uint64_t bits = lineFeedBits(text.data() + i); bits != 0; bits &= bits - 1) {
      lineFeedAt(i + static_cast<std::size_t>(std::countr_zero(bits)) / 8);
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] == '\n') lineFeedAt(i);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<DiffCommand> diffTextLines(std::string_view oldText, std::string_view newText) {
  const auto oldLines = splitLines(oldText);
  const auto newLines = splitLines(newText);
  return toDiffCommands(diffLineVectors(oldLines, newLines));
}

}  // namespace kelvora::diff
