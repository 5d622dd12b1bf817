/*
 * Turns a line of an ignore file into a rule and tests paths against it. The line loses its
 * markers and leaves a glob as text, which is then compiled to a list of items, with the byte sets
 * in a table beside it. For matching, the items become a compact byte code, last item first, and a
 * row over the text's positions is worked out for each item from the row of the one after it. The
 * time thus grows with items times text length, without backtracking.
 */
#include "query/ignore/ignore_pattern.h"

#include <array>
#include <utility>

namespace kelvora::query {
namespace {

using Kind = PatternItem::Kind;

constexpr char kSeparator = '/';

bool isGlobSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

void addRange(std::bitset<256>& set, unsigned char from, unsigned char to) {
  // The counter is wider than a byte: an unsigned char could not pass a `to` of 255, and the loop
  // would not end.
  for (unsigned c = from; c <= to; ++c) set.set(c);
}

struct ByteClass {
  std::string_view name;
  std::array<std::pair<unsigned char, unsigned char>, 4> ranges;  // {0, 0} is padding
};
// "[:name:]" classes as git's matcher knows them: ASCII only, "space" without
// vertical tab and form feed.
constexpr ByteClass kClasses[] = {
    {"alnum", {{{'0', '9'}, {'a', 'z'}, {'A', 'Z'}}}},
    {"alpha", {{{'a', 'z'}, {'A', 'Z'}}}},
    {"blank", {{{' ', ' '}, {'\t', '\t'}}}},
    {"cntrl", {{{1, 31}, {127, 127}}}},
    {"digit", {{{'0', '9'}}}},
    {"graph", {{{'!', '~'}}}},
    {"lower", {{{'a', 'z'}}}},
    {"print", {{{' ', '~'}}}},
    {"punct", {{{33, 47}, {58, 64}, {91, 96}, {123, 126}}}},
    {"space", {{{'\t', '\n'}, {'\r', '\r'}, {' ', ' '}}}},
    {"upper", {{{'A', 'Z'}}}},
    {"xdigit", {{{'0', '9'}, {'A', 'F'}, {'a', 'f'}}}},
};

bool addClass(std::bitset<256>& set, std::string_view name) {
  for (const ByteClass& c : kClasses) {
    if (c.name != name) continue;
    for (auto [from, to] : c.ranges) {
      // Padding is told by its zero start, so no class can list byte 0; "cntrl" starts at 1.
      if (from != 0) addRange(set, from, to);
    }
    return true;
  }
  return false;
}

// Reads the set whose "[" stands at `open` the way git's matcher walks it;
// the index after its "]", or absent when it never closes or names an
// unknown class (then nothing can match).
std::optional<size_t> readByteSet(std::string_view t, size_t open, std::bitset<256>& members) {
  members.reset();
  auto at = [&](size_t k) -> unsigned char { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0; };
  size_t p = open + 1;
  bool negated = at(p) == '!' || at(p) == '^';
  if (negated) ++p;
  unsigned char previous = 0;  // the last single member, 0 after a range or class
  // The first member is taken even when it is "]": "[]a]" holds "]" and "a".
  for (bool first = true; first || at(p) != ']'; first = false) {
    unsigned char c = at(p);
    if (c == 0) return std::nullopt;
    if (c == '\\') {
      c = at(++p);
      if (c == 0) return std::nullopt;
      members.set(c);
    } else if (c == '-' && previous != 0 && at(p + 1) != 0 && at(p + 1) != ']') {
      c = at(++p);
      if (c == '\\') {
        c = at(++p);
        if (c == 0) return std::nullopt;
      }
      if (previous <= c) addRange(members, previous, c);
      // The end of a range cannot begin another: in "[a-c-e]" the second "-" is an ordinary
      // member.
      c = 0;
    } else if (c == '[' && at(p + 1) == ':') {
      size_t nameStart = p + 2, close = nameStart;
      while (at(close) != 0 && at(close) != ']') ++close;
      if (at(close) == 0) return std::nullopt;
      // The length test is for "[[:]", where the ":" before the "]" is the opening one and cannot
      // close a name as well.
      if (close < nameStart + 1 || at(close - 1) != ':') {
        members.set('[');  // no ":]": an ordinary "[", and the ":" comes next
      } else {
        if (!addClass(members, t.substr(nameStart, close - 1 - nameStart))) return std::nullopt;
        p = close;
        c = 0;
      }
    } else {
      members.set(c);
    }
    previous = c;
    ++p;
  }
  if (negated) members.flip();
  // After the flip, which would otherwise let "[!a]" match "/": no set matches a separator, not
  // even one that lists it.
  members.reset(static_cast<unsigned char>(kSeparator));
  return p + 1;
}

PatternItem simple(Kind kind, char byte = 0) {
  PatternItem item;
  item.kind = kind;
  item.byte = byte;
  return item;
}

}  // namespace

size_t literalLength(std::string_view glob) {
  size_t n = 0;
  while (n < glob.size() && !isGlobSpecial(glob[n])) ++n;
  return n;
}

IgnorePattern compileIgnorePattern(std::string_view t, size_t literalPrefix) {
  IgnorePattern pattern;
  std::vector<PatternItem>& items = pattern.items;
  items.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '\\') {
      if (i + 1 == t.size()) {
        pattern.matchesNothing = true;
        return pattern;
      }
      items.push_back(simple(Kind::Literal, t[i + 1]));
      i += 2;
    } else if (c == '*') {
      size_t end = i;
      while (end < t.size() && t[end] == '*') ++end;
      bool afterSeparator = i == 0 || i == literalPrefix || t[i - 1] == kSeparator;
      bool beforeSeparator = end == t.size() || t[end] == kSeparator || t.substr(end).starts_with("\\/");
      if (end - i >= 2 && afterSeparator && beforeSeparator) {
        if (end < t.size() && t[end] == kSeparator) {
          items.push_back(simple(Kind::AnyFolders));
          // AnyFolders stands for its "/" too; left in place, it would be demanded even where no
          // folder is matched.
          ++end;
        } else {
          items.push_back(simple(Kind::AnyPath));
        }
      } else {
        items.push_back(simple(Kind::Star));
      }
      i = end;
    } else if (c == '?') {
      items.push_back(simple(Kind::AnyByte));
      ++i;
    } else if (c == '[') {
      PatternItem set = simple(Kind::ByteSet);
      // Taken before emplace_back grows the table, so it is the index of the new set.
      set.set = static_cast<std::uint32_t>(pattern.sets.size());
      std::optional<size_t> next = readByteSet(t, i, pattern.sets.emplace_back());
      if (!next) {
        pattern.matchesNothing = true;
        return pattern;
      }
      items.push_back(set);
      i = *next;
    } else {
      items.push_back(simple(Kind::Literal, c));
      ++i;
    }
  }
  return pattern;
}

// Appends to `code`, so many patterns can share one string and one table of sets, `firstSet` being
// where this pattern's sets begin in it. A literal takes one byte, and a zero byte announces a
// kind: "a*b" becomes "b", 0, Star, "a".
void encodePattern(std::span<const PatternItem> items, std::uint32_t firstSet, std::string& code) {
  size_t bytes = 0;
  for (const PatternItem& item : items) {
    bytes += item.kind == Kind::Literal && item.byte != 0 ? 1 : item.kind == Kind::ByteSet ? 6 : 2;
  }
  // Written in place: a file of millions of globs is encoded byte by byte.
  size_t at = code.size();
  code.resize(at + bytes);
  char* out = code.data() + at;
  for (size_t i = items.size(); i-- > 0;) {
    const PatternItem& item = items[i];
    if (item.kind == Kind::Literal && item.byte != 0) {
      *out++ = item.byte;
      continue;
    }
    *out++ = 0;
    *out++ = static_cast<char>(item.kind);
    if (item.kind == Kind::ByteSet) {
      std::uint32_t set = firstSet + item.set;
      // Lowest byte first, as decodeItem reads it: set 300 is written 44, 1, 0, 0.
      for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<char>((set >> shift) & 0xFF);
    }
  }
}

namespace {

PatternItem decodeItem(std::string_view code, size_t& at) {
  PatternItem item;
  item.byte = code[at++];
  if (item.byte != 0) return item;
  item.kind = static_cast<Kind>(code[at++]);
  if (item.kind == Kind::ByteSet) {
    for (int shift = 0; shift < 32; shift += 8) {
      // Through unsigned char, since a plain char of 128 or more may be negative and would set the
      // higher bits of the index.
      item.set |= static_cast<std::uint32_t>(static_cast<unsigned char>(code[at++])) << shift;
    }
  }
  return item;
}

}  // namespace

bool patternMatches(const IgnorePattern& pattern, std::string_view text) {
  // Must come before encoding: the items stop where compiling gave up, and the code carries no
  // sign of that.
  if (pattern.matchesNothing) return false;
  thread_local std::string code;
  code.clear();
  encodePattern(pattern.items, 0, code);
  return encodedPatternMatches(code, pattern.sets, text);
}

bool encodedPatternMatches(std::string_view code, std::span<const std::bitset<256>> sets, std::string_view text) {
  const size_t len = text.size();
  auto separatorAt = [&](size_t p) { return text[p] == kSeparator; };
  // next[p]: the items after the current one match text[p..]; row: the current one's.
  // A path is tested against every rule of a file: the rows are kept per thread.
  thread_local std::vector<std::uint8_t> row, next;
  row.assign(len + 1, 0);
  next.assign(len + 1, 0);
  // With no items left, only the empty rest of the text matches.
  for (size_t p = 0; p <= len; ++p) next[p] = p == len;
  for (size_t at = 0; at < code.size();) {
    const PatternItem item = decodeItem(code, at);
    bool afterSlash = false;  // AnyFolders: some q > p with text[q - 1] == "/" and next[q]
    // From the end down, because Star and AnyPath read row[p + 1] of the row being filled.
    for (size_t p = len + 1; p-- > 0;) {
      bool more = p < len;
      bool ok = false;
      switch (item.kind) {
        case Kind::Literal:
          ok = more && text[p] == item.byte && next[p + 1];
          break;
        case Kind::AnyByte:
          ok = more && !separatorAt(p) && next[p + 1];
          break;
        case Kind::ByteSet:
          ok = more && sets[item.set].test(static_cast<unsigned char>(text[p])) && next[p + 1];
          break;
        case Kind::Star:
          // Either the star ends here, or it takes this byte and goes on from p + 1.
          ok = next[p] || (more && !separatorAt(p) && row[p + 1]);
          break;
        case Kind::AnyPath:
          ok = next[p] || (more && row[p + 1]);
          break;
        case Kind::AnyFolders:
          afterSlash = afterSlash || (more && separatorAt(p) && next[p + 1]);
          ok = next[p] || afterSlash;
          break;
      }
      row[p] = ok;
    }
    std::swap(row, next);
  }
  // After the last swap this is the row of the pattern's first item, so position 0 answers for the
  // whole text.
  return next[0];
}

std::optional<IgnoreRule> parseIgnoreLine(std::string_view line) {
  std::optional<IgnoreRule> rule = parseIgnoreLineText(line);
  // ruleMatches reads the compiled pattern, so a rule taken straight from parseIgnoreLineText
  // needs this step first.
  if (rule) compileIgnoreRule(*rule);
  return rule;
}

void compileIgnoreRule(IgnoreRule& rule) {
  rule.pattern = compileIgnorePattern(rule.glob, rule.baseName ? 0 : literalLength(rule.glob));
}

std::optional<IgnoreRule> parseIgnoreLineText(std::string_view line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  // git reads a line as a C string: a NUL byte ends it.
  line = line.substr(0, line.find('\0'));
  // Trailing spaces go, unless the last one is escaped (a "\" that ends the line keeps them all).
  size_t lastSpace = std::string_view::npos;
  bool trim = true;
  for (size_t k = 0; k < line.size(); ++k) {
    if (line[k] == ' ') {
      if (lastSpace == std::string_view::npos) lastSpace = k;
      continue;
    }
    if (line[k] == '\\' && ++k == line.size()) {
      trim = false;
      break;
    }
    lastSpace = std::string_view::npos;
  }
  if (trim && lastSpace != std::string_view::npos) line = line.substr(0, lastSpace);

  IgnoreRule rule;
  if (line.starts_with('!')) {
    rule.negative = true;
    line.remove_prefix(1);
  }
  // Before the search for a "/", so that "build/" still matches by base name at any depth, while
  // "/build" is held to the top.
  if (line.ends_with(kSeparator)) {
    rule.folderOnly = true;
    line.remove_suffix(1);
  }
  // Reached by "!", "/", a line of spaces and one that starts with a NUL.
  if (line.empty()) return std::nullopt;
  rule.baseName = line.find(kSeparator) == std::string_view::npos;
  if (!rule.baseName && line.starts_with(kSeparator)) line.remove_prefix(1);
  rule.glob = std::string(line);
  return rule;
}

bool ruleMatches(const IgnoreRule& rule, std::string_view path, bool isFolder) {
  if (rule.folderOnly && !isFolder) return false;
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
  if (rule.baseName) path = path.substr(path.rfind(kSeparator) + 1);
  return patternMatches(rule.pattern, path);
}

}  // namespace kelvora::query
