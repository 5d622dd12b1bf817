#include "diff/line_diff.h"

#include <cstring>

#include "diff/diff_core.h"

namespace kelvora::diff {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  const char* p = text.data();
  const char* const end = p + text.size();
  // One cheap counting pass spares the vector its regrowth copies.
  std::size_t feeds = 0;
  for (const char* q = p; q != end; ++feeds, ++q) {
    q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
    if (q == nullptr) break;
  }
  lines.reserve(feeds + 1);
  while (p != end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) {
      lines.emplace_back(p, static_cast<std::size_t>(end - p));
      break;
    }
    lines.emplace_back(p, static_cast<std::size_t>(lf - p));
    p = lf + 1;
  }
  return lines;
}

std::vector<DiffCommand> diffTextLines(std::string_view oldText, std::string_view newText) {
  const auto oldLines = splitLines(oldText);
  const auto newLines = splitLines(newText);
  return toDiffCommands(diffLineVectors(oldLines, newLines));
}

}  // namespace kelvora::diff
