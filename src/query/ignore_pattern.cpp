/*
 * Compiles a rule glob into a list of items and tests whole paths against it. compileIgnorePattern
 * scans the text once from the left; readByteSet and readNumberRange either return the index after
 * their construct or nothing, in which case the opening byte becomes a literal and the scan goes
 * on behind it. push appends items and folds repeated wildcards. patternMatches then takes the
 * items from last to first, filling one row of answers per item from the row of the items after
 * it.
 */
#include "query/ignore_pattern.h"

#include <array>
#include <optional>

namespace kelvora::query {
namespace {

using Kind = PatternItem::Kind;
using RangeForm = PatternItem::RangeForm;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void addRange(std::bitset<256>& set, unsigned char from, unsigned char to) {
  // The counter is wider than a byte, so a range that ends at 255 still terminates.
  for (unsigned c = from; c <= to; ++c) set.set(c);
}

struct ByteClass {
  std::string_view name;
  std::array<std::pair<unsigned char, unsigned char>, 4> ranges;  // {0, 0} is padding
};
// [:name:] classes as runs of byte values.
constexpr ByteClass kClasses[] = {
    {"alnum", {{{'0', '9'}, {'a', 'z'}, {'A', 'Z'}}}},
    {"alpha", {{{'a', 'z'}, {'A', 'Z'}}}},
    {"blank", {{{' ', ' '}, {'\t', '\t'}}}},
    {"cntrl", {{{0, 31}, {127, 127}}}},
    {"digit", {{{'0', '9'}}}},
    {"graph", {{{'!', '~'}}}},
    {"lower", {{{'a', 'z'}}}},
    {"print", {{{' ', '~'}}}},
    {"punct", {{{33, 47}, {58, 64}, {91, 96}, {123, 126}}}},
    {"space", {{{'\t', '\r'}, {' ', ' '}}}},
    {"upper", {{{'A', 'Z'}}}},
    {"xdigit", {{{'0', '9'}, {'A', 'F'}, {'a', 'f'}}}},
};

bool addClass(std::bitset<256>& set, std::string_view name) {
  for (const ByteClass& c : kClasses) {
    if (c.name != name) continue;
    for (auto [from, to] : c.ranges) {
      // Tests both ends, since "cntrl" has a real range that starts at 0.
      if (from == 0 && to == 0) continue;
      addRange(set, from, to);
    }
    return true;
  }
  return false;
}

// Reads the set whose "[" stands at `open`; the index after its "]", or
// absent when it is no set (then the "[" is an ordinary byte).
std::optional<size_t> readByteSet(std::string_view t, size_t open, std::bitset<256>& members) {
  members.reset();
  bool negated = false;
  size_t j = open + 1;
  if (j < t.size() && (t[j] == '!' || t[j] == '^')) {
    // A "-" after "!" or "^" makes that byte the start of a range instead of a negation, so `j`
    // stays on it.
    if (j + 1 < t.size() && t[j + 1] == '-') {
      if (j + 2 < t.size() && t[j + 2] == ']') {  // "[!-]": not "-"
        members.set('-');
        members.flip();
        return j + 3;
      }
      // "[!-#]": a positive set whose first member starts at the "!".
    } else {
      negated = true;
      ++j;
    }
  }
  bool first = true;
  while (j < t.size()) {
    char c = t[j];
    // A "]" in first place is a member: "[]a]" holds "]" and "a".
    if (c == ']' && !first) {
      if (negated) members.flip();
      return j + 1;
    }
    first = false;
    if (c == '[' && j + 1 < t.size() && t[j + 1] == ':') {
      size_t k = j + 2;
      while (k < t.size() && isLetter(t[k])) ++k;
      if (k > j + 2 && k + 1 < t.size() && t[k] == ':' && t[k + 1] == ']') {
        // An unknown class name rejects the whole set, not just the class, and the caller then
        // takes "[" as a literal.
        if (!addClass(members, t.substr(j + 2, k - j - 2))) return std::nullopt;
        j = k + 2;
      } else {
        // No complete "[:name:]" here, so both bytes are plain members and reading goes on after
        // them.
        members.set('[');
        members.set(':');
        j += 2;
      }
      continue;
    }
    if (j + 2 < t.size() && t[j + 1] == '-') {
      if (t[j + 2] == ']') {  // "x-]": x and "-", and the set closes
        members.set(static_cast<unsigned char>(c));
        members.set('-');
        if (negated) members.flip();
        return j + 3;
      }
      auto from = static_cast<unsigned char>(c), to = static_cast<unsigned char>(t[j + 2]);
      // A reversed range such as "z-a" is consumed but adds no member.
      if (from <= to) addRange(members, from, to);
      j += 3;
      continue;
    }
    members.set(static_cast<unsigned char>(c));
    ++j;
  }
  // The text ended before a closing "]", so whatever was gathered in `members` is not to be used.
  return std::nullopt;
}

// Digits without leading zeros; "0" for a run of zeros.
std::string withoutLeadingZeros(std::string_view digits) {
  // Stops before the last digit: "007" gives "7" and "000" gives "0".
  size_t z = 0;
  while (z + 1 < digits.size() && digits[z] == '0') ++z;
  return std::string(digits.substr(z));
}

// True for empty text as well, which is what lets "<-5>" and "<->" through as ranges with open
// ends.
bool allDigits(std::string_view s) {
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Reads the range whose "<" stands at `open`; the index after its ">", or
// absent when it is no range.
std::optional<size_t> readNumberRange(std::string_view t, size_t open, PatternItem& item) {
  size_t close = t.find('>', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = t.substr(open + 1, close - open - 1);
  // Splits at the first "-"; a second one lands in `b` and fails the digit test, so "<1-2-3>" is
  // no range.
  size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = text.substr(0, dash), b = text.substr(dash + 1);
  if (!allDigits(a) || !allDigits(b)) return std::nullopt;
  // `item` is written only from here on, once the text is known to be a range.
  item.kind = Kind::NumberRange;
  item.low = a.empty() ? std::string() : withoutLeadingZeros(a);
  item.high = b.empty() ? std::string() : withoutLeadingZeros(b);
  item.rangeForm = RangeForm::General;
  if (!a.empty() && !b.empty()) {
    // "<5-5>" becomes ExactDigits and "<1-3>" SingleDigit. "<10-20>", open ranges and the reversed
    // "<3-1>" stay General; the last matches nothing, as no number meets both bounds.
    if (item.low == item.high) {
      item.rangeForm = RangeForm::ExactDigits;
    } else if (item.low.size() == 1 && item.high.size() == 1 && item.high > item.low) {
      item.rangeForm = RangeForm::SingleDigit;
    }
  }
  return close + 1;
}

bool isOpenRange(const PatternItem& item) {
  return item.kind == Kind::NumberRange && item.low.empty() && item.high.empty();
}

// Compares two digit strings without leading zeros as numbers.
int compareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger, and equal lengths compare byte by byte.
  // Nothing is converted to an integer, so numbers of any length work: "9" is below "10" by size
  // alone.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// An empty bound is open and sets no limit; `number` must come without leading zeros, as
// compareNumbers needs.
bool inRange(const PatternItem& item, std::string_view number) {
  return (item.low.empty() || compareNumbers(number, item.low) >= 0) &&
         (item.high.empty() || compareNumbers(number, item.high) <= 0);
}

void push(std::vector<PatternItem>& items, PatternItem item) {
  // Runs of "*", of "**/" and of "<->" act as one.
  if (!items.empty() && (item.kind == Kind::Star || item.kind == Kind::AnyFolders) && items.back().kind == item.kind) {
    return;
  }
  if (!items.empty() && isOpenRange(item) && isOpenRange(items.back())) return;
  items.push_back(std::move(item));
}

PatternItem simple(Kind kind, char byte = 0) {
  PatternItem item;
  item.kind = kind;
  item.byte = byte;
  return item;
}

}  // namespace

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

IgnorePattern compileIgnorePattern(std::string_view t) {
  IgnorePattern pattern;
  std::vector<PatternItem>& items = pattern.items;
  bool componentStart = true;
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    // "./" at the start of a component names the same place: "./build" is "build".
    if (componentStart && c == '.' && i + 1 < t.size() && isPathSeparator(t[i + 1])) {
      // Drops the dot and the whole run of separators. componentStart stays true, so "././build"
      // loses both prefixes.
      i += 1;
      while (i < t.size() && isPathSeparator(t[i])) ++i;
      continue;
    }
    componentStart = false;
    if (isPathSeparator(c)) {
      push(items, simple(Kind::Separator));
      componentStart = true;
      ++i;
    } else if (c == '*') {
      if (i + 1 < t.size() && t[i + 1] == '*') {
        // "**" spans folders only with a separator behind it, which the item takes in (3 bytes);
        // otherwise it acts as a single "*".
        bool folders = i + 2 < t.size() && isPathSeparator(t[i + 2]);
        push(items, simple(folders ? Kind::AnyFolders : Kind::Star));
        i += folders ? 3 : 2;
      } else {
        push(items, simple(Kind::Star));
        ++i;
      }
    } else if (c == '?') {
      push(items, simple(Kind::AnyByte));
      ++i;
    } else if (c == '[') {
      PatternItem set = simple(Kind::ByteSet);
      if (auto next = readByteSet(t, i, set.members)) {
        push(items, std::move(set));
        i = *next;
      } else {
        push(items, simple(Kind::Literal, c));
        ++i;
      }
    } else if (c == '<') {
      PatternItem range;
      if (auto next = readNumberRange(t, i, range)) {
        push(items, std::move(range));
        i = *next;
      } else {
        push(items, simple(Kind::Literal, c));
        ++i;
      }
    } else {
      // A dot gets its own kind so that the matcher can tell a written "." from wildcards; "[.]"
      // is a ByteSet and does not count as one.
      push(items, simple(c == '.' ? Kind::Dot : Kind::Literal, c));
      ++i;
    }
  }
  return pattern;
}

bool patternMatches(const IgnorePattern& pattern, std::string_view path) {
  const std::vector<PatternItem>& items = pattern.items;
  const size_t n = items.size(), len = path.size();
  auto sep = [&](size_t p) { return isPathSeparator(path[p]); };

  // skip[p]: the first position at or after p that is no separator.
  // tail[p]: where the next tail of the path after p begins (just after a
  // run of separators), or len + 1 when there is none.
  std::vector<size_t> skip(len + 1), tail(len + 1);
  skip[len] = len;
  tail[len] = len + 1;
  // Right to left, because each entry builds on the one after it. For "a//b", skip is 0, 3, 3, 3
  // and tail is 3, 3, 3, 5, where 5 is len + 1.
  for (size_t p = len; p-- > 0;) {
    skip[p] = sep(p) ? skip[p + 1] : p;
    tail[p] = sep(p) ? skip[p] : tail[p + 1];
  }

  // Two rows of the table: next[p] = the items from i + 1 on match path[p..].
  std::vector<uint8_t> row(len + 1), next(len + 1), tails(len + 2);
  // At a component start a leading "." is for a written "." only.
  auto atComponentStart = [&](const std::vector<uint8_t>& r, size_t item, size_t p) -> bool {
    // Looks at the kind of the item that would match next; with no items left, the row alone
    // decides.
    if (item < n && p < len && path[p] == '.' && items[item].kind != Kind::Dot) return false;
    return r[p];
  };
  // An empty rest of the pattern matches only the empty rest of the path.
  for (size_t p = 0; p <= len; ++p) next[p] = p == len;  // no items left
  for (size_t i = n; i-- > 0;) {
    const PatternItem& item = items[i];
    if (item.kind == Kind::AnyFolders) {
      tails[len + 1] = 0;
      for (size_t p = len + 1; p-- > 0;) tails[p] = next[p] || tails[tail[p]];
    }
    // Positions go downward because Star reads row[p + 1] of this same row.
    for (size_t p = len + 1; p-- > 0;) {
      bool more = p < len && !sep(p);  // one more byte of the current component
      bool ok = false;
      switch (item.kind) {
        case Kind::Literal:
        case Kind::Dot:
          ok = p < len && path[p] == item.byte && next[p + 1];
          break;
        case Kind::Separator:
          // Takes the whole run of separators in one step, then applies the dot rule to the
          // component that follows.
          ok = p < len && sep(p) && atComponentStart(next, i + 1, skip[p]);
          break;
        case Kind::AnyFolders:
          ok = tails[skip[p]];
          break;
        case Kind::Star:
          // The star either ends here or takes one more byte and stays the current item.
          ok = next[p] || (more && row[p + 1]);
          break;
        case Kind::AnyByte:
          ok = more && next[p + 1];
          break;
        case Kind::ByteSet:
          // `more` keeps separators out even when negation has put them in the set.
          ok = more && item.members.test(static_cast<unsigned char>(path[p])) && next[p + 1];
          break;
        case Kind::NumberRange: {
          size_t end = p;
          while (end < len && isDigit(path[end])) ++end;
          // A range needs at least one digit, so open ranges do not match an empty run.
          if (end == p) break;
          if (item.rangeForm == RangeForm::ExactDigits) {
            // Compares the digits as written: "<7-7>" takes "7" but not "07". starts_with also
            // proves that the index into `next` is within the row.
            ok = path.substr(p).starts_with(item.low) && next[p + item.low.size()];
          } else if (item.rangeForm == RangeForm::SingleDigit) {
            ok = path[p] >= item.low[0] && path[p] <= item.high[0] && next[p + 1];
          } else {
            size_t z = p;
            while (z < end && path[z] == '0') ++z;
            if (z == end) {
              // The run is all zeros, so it counts as the number 0 and is taken whole.
              ok = inRange(item, "0") && next[end];
            } else {
              // The number may stop before the digits do: "<10-20>5" on "155" rejects "1", then
              // accepts "15" because the rest, "5", matches.
              for (size_t stop = z + 1; stop <= end && !ok; ++stop) {
                ok = next[stop] && inRange(item, path.substr(z, stop - z));
              }
            }
          }
          break;
        }
      }
      row[p] = ok;
    }
    // The finished row becomes the "items after" row for the item before it; the old one is
    // overwritten in full.
    std::swap(row, next);
  }
  return atComponentStart(next, 0, 0);
}

}  // namespace kelvora::query
