// Ignore rules x path. The input is a rules text and a path. The set, with
// its fast paths, agrees with the general matcher: each rule tested alone
// matches exactly when its compiled pattern does, and the whole set ignores
// the path exactly when one of its rules matches.
#include <string>

#include "fuzz_support.h"
#include "query/ignore_pattern.h"
#include "query/ignore_rules.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  std::string_view rules = pieces.take();
  std::string_view path = pieces.takeRest();

  bool anyRule = false;
  size_t start = 0;
  while (start < rules.size()) {
    size_t end = rules.find('\n', start);
    bool lineFeed = end != std::string_view::npos;
    if (!lineFeed) end = rules.size();
    std::string_view line = rules.substr(start, end - start);
    if (lineFeed && line.ends_with('\r')) line.remove_suffix(1);
    std::string rule(line);
    if (line.starts_with('*') && !line.starts_with("**/")) rule.insert(0, "**/");
    bool general = query::patternMatches(query::compileIgnorePattern(rule), path);
    FUZZ_CHECK(query::IgnoredSet::ruleMatches(line, path) == general);
    anyRule = anyRule || general;
    start = end + 1;
  }
  FUZZ_CHECK(query::IgnoredSet::fromText(rules).isIgnored(path) == anyRule);
  return 0;
}
