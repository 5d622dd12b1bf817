// The rules of one ignore file, as git reads them (ignore_pattern.h): the
// last rule that matches a path decides whether the file ignores it ("!"
// rules re-include) or has nothing to say about it. Which files apply to
// a path, and in which order, is ignore_files.h's business.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "query/ignore/ignore_pattern.h"

namespace kelvora::query {

// The compiled rules of one file; immutable once built, so any number of
// threads may test paths at once.
class IgnoredSet {
 public:
  IgnoredSet() = default;
  // The rules of the file's content: lines split at "\n", a "\r" before it
  // dropped, a UTF-8 byte order mark at the start skipped.
  static IgnoredSet fromText(std::string_view content);

  // What the last rule matching `path` says: true ignored, false
  // re-included, absent when no rule matches. `path` is relative to the
  // file's folder (names joined by "/", no leading or trailing "/"); its
  // last name is a folder when `isFolder`.
  std::optional<bool> decide(std::string_view path, bool isFolder) const;
  bool isIgnored(std::string_view path, bool isFolder = false) const { return decide(path, isFolder).value_or(false); }
  bool empty() const { return negative_.empty(); }

  // What the one line says about `path`, tested the way a set tests it,
  // fast paths included (for tests that check them against ruleMatches).
  static std::optional<bool> lineDecides(std::string_view line, std::string_view path, bool isFolder);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Text -> the highest rule number of that text.
  using Index = std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>>;
  // The rules that need no general matcher, for one kind of path (any, or folders only).
  struct FastRules {
    Index paths;       // the whole path equals the rule
    Index names;       // the last name equals the rule
    Index suffixes;    // "*suffix": the last name ends with it
    std::vector<size_t> suffixLengths;  // ascending, to probe `suffixes`
  };

  void add(IgnoreRule rule);
  void finish();
  // The highest rule number among the fast rules that match, or -1.
  static std::int64_t fastMatch(const FastRules& fast, std::string_view path, std::string_view name);

  // Per rule number (file order): whether it re-includes. A fast rule is kept
  // only as its text in an index and this bit: files of millions of rules exist.
  std::vector<bool> negative_;
  FastRules any_, folders_;
  // A rule for the general matcher: its code in `code_`, up to the next
  // rule's, its sets in `sets_` (a file may hold millions of globs; each
  // costs 8 bytes and about a byte an item). The code is a byte of kFolderOnly
  // and kBaseName, then the encoded items.
  struct GeneralRule {
    std::uint32_t number;
    std::uint32_t code;
  };
  static constexpr char kFolderOnly = 1, kBaseName = 2;
  bool generalMatches(size_t k, std::string_view path, bool isFolder) const;
  // The keyed general rules (numbers in general_) whose key stands in
  // `path`, highest first, into `out`.
  void candidates(std::string_view path, std::vector<std::uint32_t>& out) const;
  // In file order.
  std::vector<GeneralRule> general_;
  std::string code_;
  std::vector<std::bitset<256>> sets_;
  std::unordered_map<std::bitset<256>, std::uint32_t> setNumbers_;  // while adding: each set's number in sets_
  // Every run of literal bytes of a glob stands in each path it matches, so
  // a rule is looked up by the start of its longest run (up to kKeyBytes,
  // hashed) among the runs of the path's bytes, and only those found are
  // matched: a path meets the few rules that name something in it, not the
  // hundreds of thousands a generated file may hold (about git's skip by
  // the literal prefix, for every literal of the glob). A rule without a
  // run of kMinKeyBytes is tried on every path.
  static constexpr size_t kMinKeyBytes = 2, kKeyBytes = 8;
  struct KeyedRule {
    std::uint32_t key;
    std::uint32_t rule;  // in general_
    auto operator<=>(const KeyedRule&) const = default;
  };
  std::vector<KeyedRule> keyed_;          // sorted
  std::uint32_t keyLengths_ = 0;          // bit n: some key has n bytes
  std::vector<std::uint32_t> unkeyed_;    // in general_, ascending
};

}  // namespace kelvora::query
