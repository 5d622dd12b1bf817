/*
 * Sorts each rule of an ignore file into the cheapest test that can decide it, then tests paths
 * against those groups. fromText feeds the lines to add, which stores a rule as a whole literal
 * path, a last component, a suffix of the last component, or a compiled pattern. isIgnored probes
 * the hash sets first and runs the patterns one after another only when those miss. The suffix
 * lengths must be in ascending order before isIgnored runs, so fromText and ruleMatches sort them
 * after the last add.
 */
#include "query/ignore_rules.h"

#include <algorithm>
#include <optional>

#include "git/file_system.h"

namespace kelvora::query {
namespace {

using Kind = PatternItem::Kind;

constexpr std::string_view kAnyFolders = "**/";

bool isWordItem(const PatternItem& item) { return item.kind == Kind::Literal || item.kind == Kind::Dot; }

// The bytes of a run of literal items, or absent when another item is among them.
std::optional<std::string> wordOf(std::vector<PatternItem>::const_iterator from,
                                  std::vector<PatternItem>::const_iterator to) {
  std::string word;
  for (auto it = from; it != to; ++it) {
    if (!isWordItem(*it)) return std::nullopt;
    word += it->byte;
  }
  return word;
}

// A rule without wildcards: its bytes with one "/" per separator, or absent.
// Two separators in a row can never match, so such a rule has no form.
std::optional<std::string> literalForm(const IgnorePattern& pattern, bool& matchesNothing) {
  std::string form;
  for (size_t i = 0; i < pattern.items.size(); ++i) {
    const PatternItem& item = pattern.items[i];
    if (item.kind == Kind::Separator) {
      if (i > 0 && pattern.items[i - 1].kind == Kind::Separator) matchesNothing = true;
      form += '/';
    } else if (isWordItem(item)) {
      form += item.byte;
    } else {
      // The flag may already be set here; add reads it only when a form comes back, so such a rule
      // goes on to the wildcard cases.
      return std::nullopt;
    }
  }
  return form;
}

// The path with every run of separators written as one "/".
std::string canonicalPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (!isPathSeparator(path[i])) {
      out += path[i];
    } else if (i == 0 || !isPathSeparator(path[i - 1])) {
      out += '/';
    }
  }
  return out;
}

std::string_view lastComponent(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isPathSeparator(path[i - 1])) --i;
  return path.substr(i);
}

}  // namespace

IgnoredSet IgnoredSet::fromText(std::string_view content) {
  IgnoredSet set;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    bool lineFeed = end != std::string_view::npos;
    if (!lineFeed) end = content.size();
    std::string_view line = content.substr(start, end - start);
    // A last line without "\n" keeps its "\r" as part of the rule.
    if (lineFeed && line.ends_with('\r')) line.remove_suffix(1);
    set.add(line);
    // Without a final "\n" this steps one past the size and ends the loop; content that ends in
    // "\n" adds no empty rule after it.
    start = end + 1;
  }
  std::sort(set.suffixLengths_.begin(), set.suffixLengths_.end());
  // unique drops only neighbouring duplicates, so it relies on the sort above.
  set.suffixLengths_.erase(std::unique(set.suffixLengths_.begin(), set.suffixLengths_.end()),
                           set.suffixLengths_.end());
  return set;
}

void IgnoredSet::add(std::string_view line) {
  std::string rule(line);
  if (line.starts_with('*') && !line.starts_with(kAnyFolders)) rule.insert(0, kAnyFolders);
  IgnorePattern pattern = compileIgnorePattern(rule);
  const std::vector<PatternItem>& items = pattern.items;

  bool matchesNothing = false;
  if (std::optional<std::string> literal = literalForm(pattern, matchesNothing)) {
    if (!matchesNothing) literals_.insert(std::move(*literal));
    return;
  }
  // "**/" and a word: a last component; "**/*" and a word: a suffix of it.
  if (items.size() >= 2 && items[0].kind == Kind::AnyFolders) {
    bool star = items[1].kind == Kind::Star;
    auto wordStart = items.begin() + (star ? 2 : 1);
    if (wordStart != items.end()) {
      if (std::optional<std::string> word = wordOf(wordStart, items.end())) {
        if (star) {
          suffixLengths_.push_back(word->size());
          suffixes_.insert(std::move(*word));
        } else {
          lastComponents_.insert(std::move(*word));
        }
        return;
      }
    }
  }
  general_.push_back(std::move(pattern));
}

bool IgnoredSet::isIgnored(std::string_view path) const {
  if (!literals_.empty() && literals_.contains(canonicalPath(path))) return true;
  // Both forms begin with "**/", which never matches a hidden first component.
  if (!path.empty() && path[0] != '.') {
    std::string_view last = lastComponent(path);
    if (!lastComponents_.empty() && lastComponents_.contains(std::string(last))) return true;
    for (size_t length : suffixLengths_) {
      // Lengths ascend, so no later one fits either: with lengths 2 and 5, "a.o" is probed for
      // ".o" and the loop stops at 5.
      if (length > last.size()) break;
      if (suffixes_.contains(std::string(last.substr(last.size() - length)))) return true;
    }
  }
  for (const IgnorePattern& pattern : general_) {
    if (patternMatches(pattern, path)) return true;
  }
  return false;
}

bool IgnoredSet::ruleMatches(std::string_view rule, std::string_view path) {
  IgnoredSet set;
  set.add(rule);
  // One rule adds at most one length, so there are no duplicates to erase.
  std::sort(set.suffixLengths_.begin(), set.suffixLengths_.end());
  return set.isIgnored(path);
}

IgnoredSet loadIgnoreFile(const std::string& path) {
  std::optional<std::string> content = git::readRegularFile(path);
  return content ? IgnoredSet::fromText(*content) : IgnoredSet();
}

}  // namespace kelvora::query
