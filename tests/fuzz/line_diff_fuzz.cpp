// The line diff of any two inputs applies: walking the commands over the old
// lines gives the new ones, each command at the positions it names. It is
// minimal: as many changed lines as the LCS oracle allows.
#include <vector>

#include "diff/lcs_length.h"
#include "diff/line_diff.h"
#include "fuzz_support.h"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  std::string_view oldText = pieces.take();
  std::string_view newText = pieces.takeRest();
  std::vector<std::string_view> oldLines = diff::splitLines(oldText);
  std::vector<std::string_view> newLines = diff::splitLines(newText);

  std::vector<std::string_view> rebuilt;
  size_t oldPos = 0;
  int64_t changed = 0;
  for (const diff::DiffCommand& c : diff::diffTextLines(oldText, newText)) {
    FUZZ_CHECK(!c.isRefined() && c.size > 0);
    FUZZ_CHECK(c.orig_idx >= 0 && static_cast<size_t>(c.orig_idx) >= oldPos && static_cast<size_t>(c.orig_idx) <= oldLines.size());
    rebuilt.insert(rebuilt.end(), oldLines.begin() + oldPos, oldLines.begin() + c.orig_idx);
    oldPos = c.orig_idx;
    FUZZ_CHECK(static_cast<size_t>(c.dest_idx) == rebuilt.size());
    if (c.action == diff::DiffAction::DiffDeletion) {
      FUZZ_CHECK(oldPos + c.size <= oldLines.size());
      oldPos += c.size;
    } else {
      FUZZ_CHECK(c.action == diff::DiffAction::DiffAddition);
      FUZZ_CHECK(static_cast<size_t>(c.dest_idx) + c.size <= newLines.size());
      rebuilt.insert(rebuilt.end(), newLines.begin() + c.dest_idx, newLines.begin() + c.dest_idx + c.size);
    }
    changed += c.size;
  }
  rebuilt.insert(rebuilt.end(), oldLines.begin() + oldPos, oldLines.end());
  FUZZ_CHECK(rebuilt == newLines);
  int64_t common = diff::lcsLength(oldLines, newLines);
  FUZZ_CHECK(changed == static_cast<int64_t>(oldLines.size() + newLines.size()) - 2 * common);
  return 0;
}
