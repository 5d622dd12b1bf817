/*
 * Applies a view's two limits, one on the size an object declares and one on the lines of a text
 * already read.
 */
#include "query/core/shown_size.h"

#include <algorithm>

#include "git/repository/object_size.h"

namespace kelvora::query {

std::string tooLargeText(std::string_view shownPath, std::uint64_t size) {
  return "File (" + std::string(shownPath) + ") is too large to show (" + std::to_string(size) + " bytes)";
}

bool hasTooManyLines(std::string_view content) {
  // Each line takes at least one byte, so a text this short cannot exceed the limit; empty content
  // also leaves here, before back() needs a last byte.
  if (content.size() <= kMaxShownLines) return false;
  const auto feeds = static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n'));
  const bool unfinished = content.back() != '\n';
  return feeds + (unfinished ? 1 : 0) > kMaxShownLines;
}

std::optional<std::uint64_t> oversizeOf(git::Git& git, const git::Ref& ref) {
  std::optional<std::uint64_t> size = git::declaredObjectSize(git, ref);
  if (size && *size > kMaxShownSize) return size;
  return std::nullopt;
}

}  // namespace kelvora::query
