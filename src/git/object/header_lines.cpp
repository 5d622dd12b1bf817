/*
 * Cursor steps for whole header lines; refLine restores the position on failure, while
 * skipToEndOfHeader leaves the cursor where the input ran out.
 */
#include "git/object/header_lines.h"

namespace kelvora::git {

std::optional<Ref> refLine(ParseCursor& cursor, std::string_view keyword) {
  size_t start = cursor.position();
  if (cursor.expectLiteral(keyword)) {
    auto hex = cursor.takeBytes(kRefHexDigits);
    if (hex && cursor.expectByte('\n')) return refFromHex(*hex);
  }
  cursor.rewind(start);
  return std::nullopt;
}

bool skipToEndOfHeader(ParseCursor& cursor) {
  // Each pass begins at a line start, so a line feed here is the blank line.
  while (!cursor.expectByte('\n')) {
    if (cursor.atEnd()) return false;
    cursor.takeUntilByte('\n');
    if (!cursor.expectByte('\n')) return false;
  }
  return true;
}

}  // namespace kelvora::git
