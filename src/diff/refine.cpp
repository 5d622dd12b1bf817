#include "diff/refine.h"

#include <cstdint>

#include "diff/diff_core.h"
#include "text/fatal_error.h"
#include "text/utf8.h"

namespace kelvora::diff {

namespace {

constexpr const char* kOutsideLines = "diff command outside its lines";

// The `count` lines from `start`; a range outside the sequence is an internal fault.
std::span<const std::string_view> linesAt(std::span<const std::string_view> lines, std::int32_t start,
                                          std::int32_t count) {
  if (start < 0 || count < 0 || std::int64_t{start} + count > static_cast<std::int64_t>(lines.size())) {
    throw FatalError(kOutsideLines);
  }
  return lines.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

bool isPlain(const DiffCommand& command, DiffAction action) {
  return command.action == action && !command.isRefined();
}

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
    std::vector<SubModification>& ranges = out.emplace_back();
    for (const DiffCommand& c : commands) {
      if (isPlain(c, action)) ranges.push_back(rangeOf(c));
    }
  }
  return out;
}

}  // namespace

std::u32string textChars(std::string_view line) {
  return text::decodeUtf8Lenient(line);
}

SubModifications deletedCharRanges(const std::vector<std::vector<DiffCommand>>& perLineCommands) {
  return rangesOf(perLineCommands, DiffAction::DiffDeletion, [](const DiffCommand& c) {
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
  std::u32string oldChars;
  std::u32string newChars;
  std::vector<std::vector<DiffCommand>> perLine;
  std::size_t k = 0;
  while (k < commands.size()) {
    const DiffCommand& x = commands[k];
    if (k + 1 == commands.size() || !replacesDirectly(x, commands[k + 1])) {
      out.push_back(x);
      ++k;
      continue;
    }
    const DiffCommand& y = commands[k + 1];
    const auto removed = linesAt(oldLines, x.orig_idx, x.size);
    const auto added = linesAt(newLines, y.dest_idx, y.size);
    perLine.clear();
    perLine.reserve(removed.size());
    for (std::size_t i = 0; i < removed.size(); ++i) {
      oldChars.clear();
      newChars.clear();
      text::appendDecodedUtf8Lenient(removed[i], oldChars);
      text::appendDecodedUtf8Lenient(added[i], newChars);
      perLine.push_back(diffCharCommands(oldChars, newChars, workspace));
    }
    out.push_back(makeDiffRefined(x.action, x.orig_idx, x.dest_idx, x.size, deletedCharRanges(perLine)));
    out.push_back(makeDiffRefined(y.action, y.orig_idx, y.dest_idx, y.size, addedCharRanges(perLine)));
    k += 2;
  }
  return out;
}

DiffWithContext attachLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines,
                            const DiffCommand& command) {
  const auto lines = command.action == DiffAction::DiffAddition ? linesAt(newLines, command.dest_idx, command.size)
                                                                 : linesAt(oldLines, command.orig_idx, command.size);
  return DiffWithContext{command, std::vector<std::string>(lines.begin(), lines.end())};
}

}  // namespace kelvora::diff
