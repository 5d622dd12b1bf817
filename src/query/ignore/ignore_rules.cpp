/*
 * Turns the text of an ignore file into a rule set and finds the highest-numbered rule that
 * matches a path. fromText hands each parsed line to add, which puts plain names, plain paths and
 * "*suffix" rules in hash indexes and encodes the others for the general matcher. decide asks the
 * indexes first, then tries general rules from the highest number down until none can beat the
 * best found. finish must run between the last add and the first decide, because the lookups rely
 * on sorted keys and suffix lengths.
 */
#include "query/ignore/ignore_rules.h"

#include <algorithm>
#include <functional>

namespace kelvora::query {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isLiteral(std::string_view glob) { return literalLength(glob) == glob.size(); }

template <class Index>
void keepHighest(Index& index, std::string_view text, std::uint32_t number) {
  auto [at, inserted] = index.try_emplace(std::string(text), number);
  // Later rules override earlier ones: "a", "!a", "a" as rules 0, 1, 2 leave 2 for "a".
  if (!inserted) at->second = std::max(at->second, number);
}

template <class Index>
std::int64_t lookUp(const Index& index, std::string_view text) {
  // -1 lies below every rule number, so callers can combine lookups with std::max.
  if (index.empty()) return -1;
  auto found = index.find(text);
  return found == index.end() ? -1 : static_cast<std::int64_t>(found->second);
}

// Cut to 32 bits, so different keys may collide; that costs an extra candidate, which
// generalMatches then tests against its whole glob.
std::uint32_t keyHash(std::string_view bytes) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(bytes));
}

// The first `limit` bytes of the longest run of literal items of the
// pattern (the first of equal ones) into `key`; their count.
size_t longestLiteralRun(const IgnorePattern& pattern, size_t limit, char* key) {
  const std::vector<PatternItem>& items = pattern.items;
  size_t bestAt = 0, bestLength = 0;
  for (size_t at = 0; at < items.size();) {
    size_t end = at;
    while (end < items.size() && items[end].kind == PatternItem::Kind::Literal) ++end;
    if (end - at > bestLength) bestAt = at, bestLength = end - at;
    at = end + 1;
  }
  bestLength = std::min(bestLength, limit);
  for (size_t k = 0; k < bestLength; ++k) key[k] = items[bestAt + k].byte;
  return bestLength;
}

}  // namespace

IgnoredSet IgnoredSet::fromText(std::string_view content) {
  IgnoredSet set;
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    // A last line without "\n" runs to the end of the content; `start` then passes the size and
    // the loop ends.
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::optional<IgnoreRule> rule = parseIgnoreLineText(line)) set.add(std::move(*rule));
    start = end + 1;
  }
  set.finish();
  return set;
}

void IgnoredSet::add(IgnoreRule rule) {
  // The number is the rule's index in negative_, so lines that are no rule take none, and a higher
  // number means later in the file.
  auto number = static_cast<std::uint32_t>(negative_.size());
  negative_.push_back(rule.negative);
  FastRules& fast = rule.folderOnly ? folders_ : any_;
  std::string_view glob = rule.glob;
  if (isLiteral(glob)) {
    keepHighest(rule.baseName ? fast.names : fast.paths, glob, number);
  } else if (rule.baseName && glob.starts_with('*') && isLiteral(glob.substr(1))) {
    // "*.o" is kept as ".o" with length 2. This holds for base name rules because the last name
    // has no "/" for the star to stop at.
    keepHighest(fast.suffixes, glob.substr(1), number);
    fast.suffixLengths.push_back(glob.size() - 1);
  } else {
    compileIgnoreRule(rule);
    const IgnorePattern& pattern = rule.pattern;
    // The number stays taken in negative_, but no index or general rule refers to it, so decide
    // cannot return it.
    if (pattern.matchesNothing) return;
    const auto k = static_cast<std::uint32_t>(general_.size());
    char key[kKeyBytes];
    const size_t keyLength = longestLiteralRun(pattern, kKeyBytes, key);
    if (keyLength >= kMinKeyBytes) {
      keyed_.push_back(KeyedRule{keyHash(std::string_view(key, keyLength)), k});
      keyLengths_ |= std::uint32_t{1} << keyLength;
    } else {
      unkeyed_.push_back(k);
    }
    // Records where the code starts, so it must come before the flag byte and items are appended.
    general_.push_back(GeneralRule{number, static_cast<std::uint32_t>(code_.size())});
    code_.push_back(static_cast<char>((rule.folderOnly ? kFolderOnly : 0) | (rule.baseName ? kBaseName : 0)));
    // Generated files repeat the same few sets in every glob: each is kept once.
    for (PatternItem& item : rule.pattern.items) {
      if (item.kind != PatternItem::Kind::ByteSet) continue;
      const std::bitset<256>& members = pattern.sets[item.set];
      auto [at, inserted] = setNumbers_.try_emplace(members, static_cast<std::uint32_t>(sets_.size()));
      if (inserted) sets_.push_back(members);
      // From the glob's own set number to the one in sets_; `pattern` refers to the same items, so
      // encodePattern sees the change and needs no offset.
      item.set = at->second;
    }
    encodePattern(pattern.items, 0, code_);
  }
}

bool IgnoredSet::generalMatches(size_t k, std::string_view path, bool isFolder) const {
  // Codes lie back to back in rule order, so one ends where the next begins and the last at the
  // end of code_.
  const size_t end = k + 1 < general_.size() ? general_[k + 1].code : code_.size();
  std::string_view code = std::string_view(code_).substr(general_[k].code, end - general_[k].code);
  char flags = code[0];
  if ((flags & kFolderOnly) && !isFolder) return false;
  // Without a "/", rfind gives npos, and npos + 1 wraps to 0: the whole path is the name.
  if (flags & kBaseName) path = path.substr(path.rfind('/') + 1);
  return encodedPatternMatches(code.substr(1), sets_, path);
}

void IgnoredSet::finish() {
  setNumbers_ = {};
  // By key, then by rule, as the binary search in candidates expects.
  std::sort(keyed_.begin(), keyed_.end());
  for (FastRules* fast : {&any_, &folders_}) {
    std::vector<size_t>& lengths = fast->suffixLengths;
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  }
}

std::int64_t IgnoredSet::fastMatch(const FastRules& fast, std::string_view path, std::string_view name) {
  std::int64_t best = std::max(lookUp(fast.paths, path), lookUp(fast.names, name));
  for (size_t length : fast.suffixLengths) {
    // Lengths ascend, so all that follow are too long as well.
    if (length > name.size()) break;
    best = std::max(best, lookUp(fast.suffixes, name.substr(name.size() - length)));
  }
  return best;
}

std::optional<bool> IgnoredSet::decide(std::string_view path, bool isFolder) const {
  if (negative_.empty()) return std::nullopt;
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::int64_t best = fastMatch(any_, path, name);
  if (isFolder) best = std::max(best, fastMatch(folders_, path, name));
  // general_ is in file order, so its last entry has the highest number; if a fast rule is at or
  // above it, no general rule can change the answer.
  if (general_.empty() || static_cast<std::int64_t>(general_.back().number) <= best) {
    if (best < 0) return std::nullopt;
    return !negative_[static_cast<size_t>(best)];
  }
  // Reused between calls to save allocations, one per thread so that concurrent calls do not share
  // it.
  thread_local std::vector<std::uint32_t> found;
  candidates(path, found);
  // The keyed candidates and the unkeyed rules, merged from the highest down.
  auto keyed = found.begin();
  auto unkeyed = unkeyed_.rbegin();
  while (keyed != found.end() || unkeyed != unkeyed_.rend()) {
    const bool takeKeyed = unkeyed == unkeyed_.rend() || (keyed != found.end() && *keyed > *unkeyed);
    const std::uint32_t k = takeKeyed ? *keyed++ : *unkeyed++;
    // Indexes in general_ rise with rule numbers, so every rule still to come is lower too.
    if (general_[k].number <= best) break;
    if (generalMatches(k, path, isFolder)) {
      best = general_[k].number;
      break;
    }
  }
  if (best < 0) return std::nullopt;
  return !negative_[static_cast<size_t>(best)];
}

void IgnoredSet::candidates(std::string_view path, std::vector<std::uint32_t>& out) const {
  out.clear();
  // Each key once, however often it stands in the path: a rule has one key,
  // so no rule is found twice, and a long path of one repeated byte costs
  // no more than its distinct runs.
  thread_local std::vector<std::uint32_t> probes;
  probes.clear();
  // The test against path.size() also keeps the substr below within the path.
  for (size_t length = kMinKeyBytes; length <= kKeyBytes && length <= path.size(); ++length) {
    if (!(keyLengths_ >> length & 1)) continue;
    for (size_t at = 0; at + length <= path.size(); ++at) probes.push_back(keyHash(path.substr(at, length)));
  }
  std::sort(probes.begin(), probes.end());
  probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
  for (std::uint32_t key : probes) {
    // Rule 0 is the smallest for a key, so the search lands on the first entry of that key.
    auto first = std::lower_bound(keyed_.begin(), keyed_.end(), KeyedRule{key, 0});
    for (; first != keyed_.end() && first->key == key; ++first) out.push_back(first->rule);
  }
  std::sort(out.begin(), out.end(), std::greater<>());
}

std::optional<bool> IgnoredSet::lineDecides(std::string_view line, std::string_view path, bool isFolder) {
  IgnoredSet set;
  // A line that is no rule leaves the set empty, and decide then answers absent.
  if (std::optional<IgnoreRule> rule = parseIgnoreLine(line)) set.add(std::move(*rule));
  set.finish();
  return set.decide(path, isFolder);
}

}  // namespace kelvora::query
