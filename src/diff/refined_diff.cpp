/*
 * Turns two texts into displayable changes in a fixed order: split and strip the lines, diff them,
 * add context, refine replaced pairs, attach lines. The same two line vectors serve every step
 * after the split, so the indices in the commands stay valid to the end. One workspace serves both
 * the line diff and the character diffs.
 */
#include "diff/refined_diff.h"

#include "diff/context.h"
#include "diff/diff_core.h"
#include "diff/line_diff.h"
#include "diff/refine.h"

namespace kelvora::diff {

namespace {

std::vector<std::string_view> refinedLines(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  // Shortens the view, not the text: "a\r" and "a" then compare equal, while "a\r\r" keeps one CR.
  for (std::string_view& line : lines) line = stripCarriageReturn(line);
  return lines;
}

}  // namespace

std::string_view stripCarriageReturn(std::string_view line) {
  // The empty test comes first because back() on an empty view is undefined.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::vector<DiffWithContext> refinedDiff(std::int32_t context, std::string_view oldText, std::string_view newText,
                                         DiffWorkspace& workspace) {
  const std::vector<std::string_view> oldLines = refinedLines(oldText);
  const std::vector<std::string_view> newLines = refinedLines(newText);
  const std::vector<DiffEdit> edits = diffLineVectors(oldLines, newLines, workspace);
  const std::vector<DiffCommand> commands =
      refineCommands(oldLines, newLines,
                     contextCommands(context, static_cast<std::int32_t>(oldLines.size()), edits), workspace);
  std::vector<DiffWithContext> out;
  out.reserve(commands.size());
  for (const DiffCommand& command : commands) out.push_back(attachLines(oldLines, newLines, command));
  return out;
}

std::vector<DiffWithContext> refinedDiff(std::int32_t context, std::string_view oldText, std::string_view newText) {
  DiffWorkspace workspace;
  return refinedDiff(context, oldText, newText, workspace);
}

}  // namespace kelvora::diff
