/*
 * Parses a tag body in one forward pass over a single ParseCursor, so the header lines must come
 * in the order object, type, tag, tagger. Each step consumes its own line and leaves the cursor at
 * the next one; the first required piece that is missing ends the parse with no object.
 */
#include "git/object/tag_body.h"

#include "git/object/header_lines.h"
#include "git/object/person.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kObject = "object ";
constexpr std::string_view kType = "type ";
constexpr std::string_view kTag = "tag ";
constexpr std::string_view kTagger = "tagger ";

// `keyword` and the rest of its line; absent when the input ends inside it.
std::optional<std::string_view> wordLine(ParseCursor& cursor, std::string_view keyword) {
  size_t start = cursor.position();
  if (cursor.expectLiteral(keyword)) {
    std::string_view word = cursor.takeUntilByte('\n');
    if (cursor.expectByte('\n')) return word;
  }
  // Reached for a different keyword as well as for a line without its line feed, so a failed
  // attempt consumes nothing.
  cursor.rewind(start);
  return std::nullopt;
}
}  // namespace

std::optional<Object> tagParser(std::string_view body) {
  ParseCursor cursor(body);
  auto object = refLine(cursor, kObject);
  if (!object) return std::nullopt;
  auto type = wordLine(cursor, kType);
  if (!type) return std::nullopt;
  auto name = wordLine(cursor, kTag);
  if (!name) return std::nullopt;
  CommitAuthor tagger;
  // Without the keyword `tagger` stays default-built; once the keyword matches, a person that does
  // not parse fails the whole tag.
  if (cursor.expectLiteral(kTagger)) {
    auto person = personParser(cursor);
    if (!person) return std::nullopt;
    tagger = std::move(*person);
  }
  if (!skipToEndOfHeader(cursor)) return std::nullopt;
  return Tag{TagInfo{*object, objectTypeFromName(*type), std::string(*name), std::move(tagger),
                     std::string(cursor.takeRest())}};
}

}  // namespace kelvora::git
