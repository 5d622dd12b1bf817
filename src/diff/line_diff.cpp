#include "diff/line_diff.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diff/diff_core.h"

namespace kelvora::diff {
namespace {

// Lines are found sixteen bytes at a time: a search per line would pay a
// call per line, and short lines are the rule. The bit k of the mask is set
// when byte k of the block at `p` is an LF.
#if defined(__SSE2__)
constexpr std::size_t kBlockBytes = 16;
std::uint32_t lineFeedMask(const char* p) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
}
#else
constexpr std::size_t kBlockBytes = 8;
std::uint32_t lineFeedMask(const char* p) {
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < kBlockBytes; ++k) mask |= static_cast<std::uint32_t>(p[k] == '\n') << k;
  return mask;
}
#endif

// A guess of the line count that spares most regrowth copies without a pass of its own.
constexpr std::size_t kTypicalLineBytes = 32;

}  // namespace

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / kTypicalLineBytes + 1);
  std::size_t start = 0;
  auto lineFeedAt = [&](std::size_t at) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  };
  std::size_t i = 0;
  for (; i + kBlockBytes <= text.size(); i += kBlockBytes) {
    for (std::uint32_t mask = lineFeedMask(text.data() + i); mask != 0; mask &= mask - 1) {
      lineFeedAt(i + static_cast<std::size_t>(std::countr_zero(mask)));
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
