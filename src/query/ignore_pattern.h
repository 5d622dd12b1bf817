// One ignore rule compiled into items, and the general matcher. A rule is a
// glob anchored at both ends of a path relative to the working-copy root;
// "/" and "\" are both separators. Rules and paths are bytes: no decoding,
// no case folding.
//
// Items: a separator matches a whole run of separators; "**" before a
// separator matches any number of leading folders; "*" a run without
// separators; "?" one byte that is not a separator; "[...]" a byte set
// (negated by "!" or "^", ranges, "[:class:]"); "<a-b>" a decimal number
// between a and b; "." a dot; anything else itself. A construct that does
// not read correctly is taken as ordinary bytes. A path component that
// begins with "." is matched only by a "." written in the rule at that
// place (hidden names stay hidden from wildcards).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::query {

struct PatternItem {
  enum class Kind : std::uint8_t {
    Literal,     // `byte`
    Dot,         // "."
    Separator,   // "/" or "\"
    AnyFolders,  // "**" and a separator
    Star,        // "*"
    AnyByte,     // "?"
    ByteSet,     // `members`, negation already applied
    NumberRange, // `low`/`high` without leading zeros; empty = open
  };
  enum class RangeForm : std::uint8_t { General, ExactDigits, SingleDigit };

  Kind kind = Kind::Literal;
  char byte = 0;
  std::bitset<256> members;
  std::string low, high;
  RangeForm rangeForm = RangeForm::General;
  bool operator==(const PatternItem&) const = default;
};

struct IgnorePattern {
  std::vector<PatternItem> items;
};

bool isPathSeparator(char c);

// Compiles one rule text (after the loader's "**/" prefix rule). Never fails.
IgnorePattern compileIgnorePattern(std::string_view rule);

// True when the whole `path` matches the whole pattern. Dynamic programming
// over (item, position): time and memory O(items x path length), so no
// rule backtracks exponentially, whatever its stars.
bool patternMatches(const IgnorePattern& pattern, std::string_view path);

}  // namespace kelvora::query
