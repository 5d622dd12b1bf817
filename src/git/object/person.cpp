#include "git/object/person.h"

#include <algorithm>
#include <limits>

namespace kelvora::git {

namespace {
constexpr std::string_view kMailEnd = "> ";
constexpr std::string_view kSpace = " ";
constexpr std::string_view kBlanks = " \t";

// A run of decimal digits that stops growing at `limit` instead of wrapping,
// as git's readers of times and zones saturate; absent without a digit.
std::optional<int64_t> saturatingDigits(ParseCursor& cursor, int64_t limit) {
  std::optional<int64_t> value;
  while (std::optional<char> byte = cursor.peek()) {
    if (*byte < '0' || *byte > '9') break;
    cursor.expectByte(*byte);
    int64_t digit = *byte - '0';
    int64_t sofar = value.value_or(0);
    value = sofar > (limit - digit) / 10 ? limit : sofar * 10 + digit;
  }
  return value;
}

std::optional<int64_t> timestampOf(ParseCursor& cursor) {
  return saturatingDigits(cursor, std::numeric_limits<int64_t>::max());
}

// "-" or "+" or nothing, then digits, held to 32 signed bits.
std::optional<int32_t> zoneOf(ParseCursor& cursor) {
  size_t start = cursor.position();
  bool negative = cursor.expectByte('-');
  if (!negative) cursor.expectByte('+');
  constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
  std::optional<int64_t> magnitude = saturatingDigits(cursor, kLargest + 1);
  if (!magnitude) {
    cursor.rewind(start);
    return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -*magnitude : std::min(*magnitude, kLargest));
}

// The well-formed line "Name <mail> seconds zone\n".
std::optional<CommitAuthor> strictPerson(ParseCursor& cursor) {
  size_t start = cursor.position();
  auto fail = [&]() -> std::optional<CommitAuthor> {
    cursor.rewind(start);
    return std::nullopt;
  };
  std::string_view nameRun = cursor.takeUntilEitherByte('<', '\n');
  if (!cursor.expectByte('<')) return fail();
  std::string_view mail = cursor.takeUntilEitherByte('>', '\n');
  if (!cursor.expectLiteral(kMailEnd)) return fail();
  auto timestamp = timestampOf(cursor);
  if (!timestamp || !cursor.expectLiteral(kSpace)) return fail();
  auto zone = zoneOf(cursor);
  if (!zone || !cursor.expectByte('\n')) return fail();
  // The byte before "<" is the separating space; an empty run has none to drop.
  if (!nameRun.empty()) nameRun.remove_suffix(1);
  return CommitAuthor{std::string(nameRun), std::string(mail), *timestamp, *zone};
}

std::string_view skipBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Any other line, as git reads it: the name before the first "<" (trailing
// blanks dropped), the mail up to the next ">", the time and zone after the
// last ">". Without "<" and ">" every field is empty; without both a time
// and a zone, both are zero.
CommitAuthor lenientPerson(std::string_view line) {
  CommitAuthor person;
  const size_t open = line.find('<');
  const size_t close = open == std::string_view::npos ? open : line.find('>', open + 1);
  if (close == std::string_view::npos) return person;
  std::string_view name = line.substr(0, open);
  name = name.substr(0, name.find_last_not_of(kBlanks) + 1);
  person.authorName = std::string(name);
  person.authorMail = std::string(line.substr(open + 1, close - open - 1));
  ParseCursor date(skipBlanks(line.substr(line.rfind('>') + 1)));
  std::optional<int64_t> timestamp = timestampOf(date);
  if (!timestamp) return person;
  ParseCursor zoneCursor(skipBlanks(date.takeRest()));
  std::optional<int32_t> zone = zoneOf(zoneCursor);
  if (!zone) return person;
  person.authorTimestamp = *timestamp;
  person.authorTimezone = *zone;
  return person;
}

}  // namespace

std::optional<CommitAuthor> personParser(ParseCursor& cursor) {
  if (auto person = strictPerson(cursor)) return person;
  // git reads every line it can, and hides no commit for an odd one.
  const size_t start = cursor.position();
  std::string_view line = cursor.takeUntilByte('\n');
  if (!cursor.expectByte('\n')) {
    cursor.rewind(start);
    return std::nullopt;
  }
  return lenientPerson(line);
}

}  // namespace kelvora::git
