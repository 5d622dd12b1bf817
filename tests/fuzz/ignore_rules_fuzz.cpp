// Ignore rules x path. The input is a folder bit, a rules text and a path.
// The set, with its fast paths, agrees with the general matcher: each line
// tested alone says what its parsed rule says, and the whole set says what
// its last matching rule does.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "query/ignore/ignore_pattern.h"
#include "query/ignore/ignore_rules.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  bool isFolder = pieces.byte() & 1;
  std::string_view rules = pieces.take();
  std::string_view path = pieces.takeRest();

  std::optional<bool> last;
  std::string_view text = rules.starts_with("\xEF\xBB\xBF") ? rules.substr(3) : rules;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<bool> general;
    if (std::optional<query::IgnoreRule> rule = query::parseIgnoreLine(line)) {
      if (query::ruleMatches(*rule, path, isFolder)) general = !rule->negative;
    }
    FUZZ_CHECK(query::IgnoredSet::lineDecides(line, path, isFolder) == general);
    if (general) last = general;
    start = end + 1;
  }
  FUZZ_CHECK(query::IgnoredSet::fromText(rules).decide(path, isFolder) == last);
  return 0;
}
