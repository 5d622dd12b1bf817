/*
 * Pairs each deletion with the addition that directly replaces it, diffs their lines two by two by
 * character, and joins finished commands to the text they cover. refineCommands walks the commands
 * once, and a single PairRefiner carries the text's remaining work and ranges from pair to pair,
 * so earlier pairs decide what later ones may spend. The per-line results then pass through
 * rangesOf twice, once for each side. attachLines comes after refinement, because it clips a
 * command's ranges where it cuts a line.
 */
#include "diff/refine.h"

#include <algorithm>
#include <cstdint>

#include "diff/diff_core.h"
#include "diff/line_cut.h"
#include "text/fatal_error.h"
#include "text/utf8.h"

namespace kelvora::diff {

namespace {

constexpr const char* kOutsideLines = "diff command outside its lines";

// The `count` lines from `start`; a range outside the sequence is an internal fault.
std::span<const std::string_view> linesAt(std::span<const std::string_view> lines, std::int32_t start,
                                          std::int32_t count) {
  // The sum is taken in 64 bits, since `start` + `count` could overflow 32 bits and slip past the
  // test.
  if (start < 0 || count < 0 || std::int64_t{start} + count > static_cast<std::int64_t>(lines.size())) {
    throw FatalError(kOutsideLines);
  }
  return lines.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

bool isPlain(const DiffCommand& command, DiffAction action) {
  return command.action == action && !command.isRefined();
}

// Equal sizes let line i of the deletion pair with line i of the addition; a 3-line deletion
// before a 2-line addition stays plain.
bool replacesDirectly(const DiffCommand& deletion, const DiffCommand& addition) {
  return isPlain(deletion, DiffAction::DiffDeletion) && isPlain(addition, DiffAction::DiffAddition) &&
         deletion.size == addition.size && deletion.dest_idx == addition.dest_idx;
}

template <typename RangeOf>
SubModifications rangesOf(const std::vector<std::vector<DiffCommand>>& perLineCommands, DiffAction action,
                          RangeOf rangeOf) {
  SubModifications out;
  out.reserve(perLineCommands.size());
  for (const auto& commands : perLineCommands) {
    // A line without commands still gets its empty entry, so index i here remains line i of the
    // block.
    std::vector<SubModification>& ranges = out.emplace_back();
    for (const DiffCommand& c : commands) {
      if (isPlain(c, action)) ranges.push_back(rangeOf(c));
    }
  }
  return out;
}

// The character diffs of one text's replaced line pairs, within the text's
// bounds (diff/search_limits.h): once its work or its ranges are spent, the
// rest of its pairs go without marks.
class PairRefiner {
 public:
  explicit PairRefiner(DiffWorkspace& workspace)
      : ws_(workspace),
        limits_(workspace.refine),
        saved_(workspace.limits),
        workLeft_(limits_.textWork),
        rangesLeft_(limits_.textRanges) {}
  // Puts the caller's limits back even when a diff throws, since refine() overwrites them for each
  // pair it diffs.
  ~PairRefiner() { ws_.limits = saved_; }
  PairRefiner(const PairRefiner&) = delete;
  PairRefiner& operator=(const PairRefiner&) = delete;

  // The character commands of one pair into `commands`; false, with
  // `commands` empty, when the pair is past a bound.
  bool refine(std::string_view oldLine, std::string_view newLine, std::vector<DiffCommand>& commands) {
    commands.clear();
    // The sizes are bytes and are tested before decoding, so an oversized pair uses up neither
    // work nor ranges.
    if (workLeft_ <= 0 || rangesLeft_ == 0 || oldLine.size() + newLine.size() > limits_.pairBytes) return false;
    oldChars_.clear();
    newChars_.clear();
    text::appendDecodedUtf8Lenient(oldLine, oldChars_);
    text::appendDecodedUtf8Lenient(newLine, newChars_);
    SearchLimits pair = saved_;
    // With 60 allowed per pair and 40 left for the text, the search gets 40.
    pair.exactWork = std::min(limits_.pairWork, workLeft_);
    pair.stopWhenCut = true;
    ws_.limits = pair;
    commands = diffCharCommands(oldChars_, newChars_, ws_);
    // Charged even when the pair is refused below. The balance may drop under zero, which the test
    // at the top treats as spent.
    workLeft_ -= ws_.lastDiffWork + static_cast<std::int64_t>(oldChars_.size() + newChars_.size());
    std::size_t deleted = 0, added = 0;
    for (const DiffCommand& c : commands) ++(c.action == DiffAction::DiffDeletion ? deleted : added);
    // A cut diff holds only part of its script, so it is not shown. The line bound applies to the
    // larger side, the text bound to both together: 10000 deletions with 10000 additions pass a
    // line bound of 16384 but take 20000 of the text's ranges.
    const bool shown = !ws_.lastDiffCut && std::max(deleted, added) <= limits_.lineRanges &&
                       deleted + added <= rangesLeft_;
    if (!shown) {
      // Running out closes refinement for the rest of the text: a later pair is refused undiffed,
      // even if its few ranges would have fitted.
      if (deleted + added > rangesLeft_) rangesLeft_ = 0;
      commands.clear();
      return false;
    }
    rangesLeft_ -= deleted + added;
    return true;
  }

 private:
  DiffWorkspace& ws_;
  const RefineLimits limits_;
  const SearchLimits saved_;
  std::int64_t workLeft_;
  std::size_t rangesLeft_;
  std::u32string oldChars_;
  std::u32string newChars_;
};

}  // namespace

std::u32string textChars(std::string_view line) {
  return text::decodeUtf8Lenient(line);
}

SubModifications deletedCharRanges(const std::vector<std::vector<DiffCommand>>& perLineCommands) {
  return rangesOf(perLineCommands, DiffAction::DiffDeletion, [](const DiffCommand& c) {
    // Ranges are half-open: 3 characters deleted at 5 give {5, 8}.
    return SubModification{c.orig_idx, c.orig_idx + c.size};
  });
}

SubModifications addedCharRanges(const std::vector<std::vector<DiffCommand>>& perLineCommands) {
  return rangesOf(perLineCommands, DiffAction::DiffAddition, [](const DiffCommand& c) {
    return SubModification{c.dest_idx, c.dest_idx + c.size};
  });
}

std::vector<DiffCommand> refineCommands(std::span<const std::string_view> oldLines,
                                        std::span<const std::string_view> newLines,
                                        const std::vector<DiffCommand>& commands, DiffWorkspace& workspace) {
  std::vector<DiffCommand> out;
  out.reserve(commands.size());
  PairRefiner refiner(workspace);
  std::vector<std::vector<DiffCommand>> perLine;
  std::size_t k = 0;
  while (k < commands.size()) {
    const DiffCommand& x = commands[k];
    // Only neighbours are compared, so of two deletions before an addition the first is copied
    // alone and the second is tried next.
    if (k + 1 == commands.size() || !replacesDirectly(x, commands[k + 1])) {
      out.push_back(x);
      ++k;
      continue;
    }
    const DiffCommand& y = commands[k + 1];
    const auto removed = linesAt(oldLines, x.orig_idx, x.size);
    const auto added = linesAt(newLines, y.dest_idx, y.size);
    // The inner vectors are reused from block to block; refine() empties each one first, so no
    // ranges carry over.
    perLine.resize(removed.size());
    bool anyRefined = false;
    // `|=` does not short-circuit, so the pairs after the first refined one are diffed too.
    for (std::size_t i = 0; i < removed.size(); ++i) anyRefined |= refiner.refine(removed[i], added[i], perLine[i]);
    if (anyRefined) {
      out.push_back(makeDiffRefined(x.action, x.orig_idx, x.dest_idx, x.size, deletedCharRanges(perLine)));
      out.push_back(makeDiffRefined(y.action, y.orig_idx, y.dest_idx, y.size, addedCharRanges(perLine)));
    } else {
      out.push_back(x);
      out.push_back(y);
    }
    k += 2;
  }
  return out;
}

DiffWithContext attachLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines,
                            const DiffCommand& command) {
  const auto lines = command.action == DiffAction::DiffAddition ? linesAt(newLines, command.dest_idx, command.size)
                                                                 : linesAt(oldLines, command.orig_idx, command.size);
  DiffWithContext out{command, {}};
  out.lines.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ShownLine shown = shownLine(lines[i]);
    out.lines.emplace_back(shown.kept);
    if (!shown.cut) continue;
    // `i` counts from the command's first line, and the size is that of the whole line in bytes,
    // before the cut.
    out.cuts.push_back({static_cast<std::int32_t>(i), static_cast<std::int64_t>(lines[i].size())});
    // Plain commands have no ranges to clip. The clipping changes the copy in `out`, not the
    // caller's `command`.
    if (out.command.sub && i < out.command.sub->size()) {
      (*out.command.sub)[i] = clipRanges((*out.command.sub)[i], shown.keptChars);
    }
  }
  return out;
}

}  // namespace kelvora::diff
