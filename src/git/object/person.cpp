#include "git/object/person.h"

namespace kelvora::git {

namespace {
constexpr std::string_view kMailEnd = "> ";
constexpr std::string_view kSpace = " ";
}  // namespace

std::optional<CommitAuthor> personParser(ParseCursor& cursor) {
  size_t start = cursor.position();
  auto fail = [&]() -> std::optional<CommitAuthor> {
    cursor.rewind(start);
    return std::nullopt;
  };
  std::string_view nameRun = cursor.takeUntilByte('<');
  if (!cursor.expectByte('<')) return fail();
  std::string_view mail = cursor.takeUntilByte('>');
  if (!cursor.expectLiteral(kMailEnd)) return fail();
  auto timestamp = cursor.decimalNumber64();
  if (!timestamp || !cursor.expectLiteral(kSpace)) return fail();
  auto zone = cursor.signedDecimal();
  if (!zone || !cursor.expectByte('\n')) return fail();
  // The byte before "<" is the separating space; an empty run has none to drop.
  if (!nameRun.empty()) nameRun.remove_suffix(1);
  return CommitAuthor{std::string(nameRun), std::string(mail), *timestamp, *zone};
}

}  // namespace kelvora::git
