// The ignore rules of the working copy: one rule per line of the
// ".gitignore" file at its root, read once at start-up. Every line is a
// rule (a blank line, "# x" and "!x" included) that must match a whole path
// relative to the root (ignore_pattern.h); a line that begins with "*" but
// not with "**/" gets "**/" in front, so "*.o" ignores at any depth.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "query/ignore_pattern.h"

namespace kelvora::query {

// The compiled rules of one file; immutable once built, so any number of
// threads may test paths at once.
class IgnoredSet {
 public:
  IgnoredSet() = default;
  // The rules of the file's content: lines split at "\n", a "\r" before
  // "\n" dropped.
  static IgnoredSet fromText(std::string_view content);

  // True when a rule matches the whole `path` (folder names and the name
  // joined by "/", no leading or trailing separator).
  bool isIgnored(std::string_view path) const;

  // Tests the one rule the way the set does, fast paths included (for tests
  // that check them against the general matcher).
  static bool ruleMatches(std::string_view rule, std::string_view path);

 private:
  void add(std::string_view rule);

  // Rules without wildcards, in canonical form ("/" for each separator run).
  std::unordered_set<std::string> literals_;
  // "**/name": the path's last component is `name`.
  std::unordered_set<std::string> lastComponents_;
  // "**/*suffix": the last component ends with `suffix`; lengths kept to probe the set.
  std::unordered_set<std::string> suffixes_;
  std::vector<size_t> suffixLengths_;
  // Everything else, tried one after another.
  std::vector<IgnorePattern> general_;
};

// The rules of the file at `path`, opened without following a symlink and
// without blocking: no rules when it is missing or not a regular file.
// Throws FatalError when it cannot be read.
IgnoredSet loadIgnoreFile(const std::string& path);

// Entry-name test the walk uses: `path` relative to the root.
inline bool isIgnored(const IgnoredSet& rules, std::string_view path) { return rules.isIgnored(path); }

}  // namespace kelvora::query
