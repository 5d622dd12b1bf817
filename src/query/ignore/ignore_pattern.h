// One line of an ignore file as git reads it (gitignore(5)), and the glob
// matcher git uses for it. Rules and paths are bytes: no decoding, no case
// folding; "/" is the only separator.
//
// A line: blank lines and lines that begin with "#" are no rule; trailing
// spaces go unless escaped with "\"; "!" in front re-includes; one "/" at
// the end matches folders only; a pattern with a "/" at its start or in
// its middle is matched against the path relative to the file's folder
// (one leading "/" dropped), one without is matched against the last name
// of the path, at any depth.
//
// The glob: "\" takes the next byte literally; "?" one byte but "/"; "*" a
// run without "/"; "[...]" one byte of a set ("!" or "^" negates, ranges,
// "[:class:]"), never "/"; "**" that stands between the start or a "/" and
// the end or a "/" matches any run, "/" included ("a/**/b" also matches
// "a/b"); any other "**" is "*". A set that does not close, or names an
// unknown class, makes the glob match nothing, as a lone "\" at its end does.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::query {

struct PatternItem {
  enum class Kind : std::uint8_t {
    Literal,  // `byte`
    AnyByte,  // "?"
    ByteSet,  // `members`, negation applied, "/" never a member
    Star,        // "*"
    AnyPath,     // "**" at the end (or before an escaped "/"): any run
    AnyFolders,  // "**/": nothing, or any run that ends with "/"
  };
  Kind kind = Kind::Literal;
  char byte = 0;
  std::uint32_t set = 0;  // ByteSet: its members in the pattern's `sets`
  bool operator==(const PatternItem&) const = default;
};

// Items are small and sets rare, so a file of millions of rules costs a few
// bytes a glob byte.
struct IgnorePattern {
  std::vector<PatternItem> items;
  std::vector<std::bitset<256>> sets;
  bool matchesNothing = false;
};

// Compiles a glob. `literalPrefix`: how many leading bytes git compares
// before it hands the rest to its matcher; a "**" right after them counts
// as standing at the start, as it does for git.
IgnorePattern compileIgnorePattern(std::string_view glob, size_t literalPrefix = 0);

// True when the whole `text` matches the whole pattern. Dynamic programming
// over (item, position): time O(items x text length), memory O(text
// length), so no glob backtracks exponentially, whatever its stars.
bool patternMatches(const IgnorePattern& pattern, std::string_view text);

// The items in the compact form a rule set keeps for each of its globs (a
// file may hold millions): last item first, the order the matcher takes
// them; a literal byte other than 0 is itself, any other item a 0 byte and
// its kind (a literal 0 byte is kind Literal), a byte set followed by its
// number plus `firstSet`, 4 bytes. About a byte an item.
void encodePattern(std::span<const PatternItem> items, std::uint32_t firstSet, std::string& code);
// patternMatches over an encoded pattern, whose set numbers index `sets`.
bool encodedPatternMatches(std::string_view code, std::span<const std::bitset<256>> sets, std::string_view text);

// Bytes before the first "*", "?", "[" or "\".
size_t literalLength(std::string_view glob);

struct IgnoreRule {
  std::string glob;  // without "!", the final "/" and, for a path rule, the leading "/"
  IgnorePattern pattern;
  bool negative = false;   // "!": re-includes
  bool folderOnly = false; // a final "/"
  bool baseName = false;   // no "/": matches the last name at any depth
};

// The rule of one line (its "\n" and a "\r" before it already gone);
// absent for a blank line, a comment or a line that can match nothing.
std::optional<IgnoreRule> parseIgnoreLine(std::string_view line);
// parseIgnoreLine without compiling the glob (its pattern left empty), for a
// rule set that answers most rules from their text alone; compileIgnoreRule
// then compiles the glob of one that needs the general matcher.
std::optional<IgnoreRule> parseIgnoreLineText(std::string_view line);
void compileIgnoreRule(IgnoreRule& rule);

// Whether the rule matches `path` (relative to the folder of the rule's
// file, names joined by "/"), whose last name is a folder when `isFolder`.
// The reference the rule sets' fast paths are checked against.
bool ruleMatches(const IgnoreRule& rule, std::string_view path, bool isFolder);

}  // namespace kelvora::query
