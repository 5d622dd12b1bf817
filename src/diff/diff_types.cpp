/*
 * Converts between raw edits and commands, mirrors them to the other text's point of view, maps
 * line indices across a diff, and writes the values as text. Both index mappings run through one
 * walk over the commands; the backward one merely presents each command with its sides exchanged.
 * The text functions nest: a command writes its action, its numbers and then its ranges through
 * the shared helpers, passing down a precedence that decides on parentheses.
 */
#include "diff/diff_types.h"

#include <utility>

namespace kelvora::diff {

DiffCommand makeDiffCommand(DiffAction action, std::int32_t orig_idx, std::int32_t dest_idx,
                            std::int32_t size) {
  return DiffCommand{action, orig_idx, dest_idx, size, std::nullopt};
}

DiffCommand makeDiffRefined(DiffAction action, std::int32_t orig_idx, std::int32_t dest_idx,
                            std::int32_t size, SubModifications sub) {
  // Even an empty `sub` is stored as present, so the result still counts as refined.
  return DiffCommand{action, orig_idx, dest_idx, size, std::move(sub)};
}

DiffCommand toDiffCommand(const DiffEdit& edit) {
  if (const auto* add = std::get_if<DiffAdd>(&edit)) {
    return makeDiffCommand(DiffAction::DiffAddition, add->sourceIndex, add->destIndex, add->count);
  }
  const auto& del = std::get<DiffDel>(edit);
  return makeDiffCommand(DiffAction::DiffDeletion, del.sourceIndex, del.destIndex, del.count);
}

std::vector<DiffEdit> commandsToEdits(const std::vector<DiffCommand>& commands) {
  std::vector<DiffEdit> edits;
  edits.reserve(commands.size());
  for (const auto& c : commands) {
    // A neutral command matches neither test and so adds nothing; the reserved size is only an
    // upper limit.
    if (c.action == DiffAction::DiffAddition) edits.emplace_back(DiffAdd{c.orig_idx, c.dest_idx, c.size});
    if (c.action == DiffAction::DiffDeletion) edits.emplace_back(DiffDel{c.orig_idx, c.dest_idx, c.size});
  }
  return edits;
}

DiffAction invertAction(DiffAction action) {
  switch (action) {
    case DiffAction::DiffAddition: return DiffAction::DiffDeletion;
    case DiffAction::DiffDeletion: return DiffAction::DiffAddition;
    case DiffAction::DiffNeutral: break;
  }
  return DiffAction::DiffNeutral;
}

DiffEdit invertEdit(const DiffEdit& edit) {
  if (const auto* add = std::get_if<DiffAdd>(&edit)) {
    // Old and new positions trade places while the count stays: DiffAdd{2,5,3} becomes
    // DiffDel{5,2,3}, and inverting again restores it.
    return DiffDel{add->destIndex, add->sourceIndex, add->count};
  }
  const auto& del = std::get<DiffDel>(edit);
  return DiffAdd{del.destIndex, del.sourceIndex, del.count};
}

DiffCommand swapCommandSides(const DiffCommand& command) {
  // The ranges are copied unchanged because the command still covers the same lines, only seen
  // from the other side.
  return DiffCommand{invertAction(command.action), command.dest_idx, command.orig_idx, command.size,
                     command.sub};
}

namespace {

// Walks the commands only up to the first one that decides the answer.
template <typename CommandAt>
std::int32_t translateThrough(std::int32_t index, std::size_t count, CommandAt commandAt) {
  // Running difference between new and old positions, built from the additions and deletions
  // passed so far.
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const DiffCommand c = commandAt(i);
    if (c.action == DiffAction::DiffNeutral) continue;
    // Stopping here relies on commands in ascending order: a later one cannot shift a line that
    // stands before this one.
    if (index < c.orig_idx) return index + offset;
    if (c.action == DiffAction::DiffAddition) {
      // A line exactly at the insertion point is pushed down: with 4 lines added at 2, index 2
      // becomes 6 and index 1 stays.
      offset += c.size;
    } else {
      if (index < c.orig_idx + c.size) return c.dest_idx;
      offset -= c.size;
    }
  }
  return index + offset;
}

}  // namespace

std::int32_t translateLineIndex(std::int32_t index, const std::vector<DiffCommand>& commands) {
  return translateThrough(index, commands.size(), [&](std::size_t i) {
    const auto& c = commands[i];
    // The walk never reads the ranges, so they are left out rather than copied for each command.
    return DiffCommand{c.action, c.orig_idx, c.dest_idx, c.size, std::nullopt};
  });
}

std::int32_t translateLineIndexBack(std::int32_t index, const std::vector<DiffCommand>& commands) {
  return translateThrough(index, commands.size(), [&](std::size_t i) {
    const auto& c = commands[i];
    // An addition looks like a deletion from the new side, so a line inside it takes the deletion
    // branch and returns the original orig_idx.
    return DiffCommand{invertAction(c.action), c.dest_idx, c.orig_idx, c.size, std::nullopt};
  });
}

namespace {

void intTextAt(std::int32_t value, std::string& out) {
  // Parentheses keep a minus sign attached to its number within a field list, as in "DiffAdd 0
  // (-1) 2".
  if (value < 0) {
    out += '(';
    out += std::to_string(value);
    out += ')';
  } else {
    out += std::to_string(value);
  }
}

// "Name f1 f2 ...", parenthesised at field precedence; `fields` appends the fields.
template <typename Fields>
void constructorTextAt(std::string_view name, int precedence, std::string& out, Fields fields) {
  // At precedence 0 the text is "DiffAdd 1 2 3"; at 11 or above it is "(DiffAdd 1 2 3)".
  const bool enclose = precedence >= kFieldPrecedence;
  if (enclose) out += '(';
  out += name;
  fields();
  if (enclose) out += ')';
}

void intFields(std::initializer_list<std::int32_t> values, std::string& out) {
  for (std::int32_t v : values) {
    // The space leads each number, so the list can follow a name or an action directly.
    out += ' ';
    intTextAt(v, out);
  }
}

}  // namespace

// The precedence is ignored because a bare name has no fields to enclose.
void diffTextAt(DiffAction value, int, std::string& out) {
  switch (value) {
    case DiffAction::DiffAddition: out += "DiffAddition"; return;
    case DiffAction::DiffDeletion: out += "DiffDeletion"; return;
    case DiffAction::DiffNeutral: out += "DiffNeutral"; return;
  }
}

void diffTextAt(const SubModification& value, int precedence, std::string& out) {
  constructorTextAt("SubModification", precedence, out, [&] { intFields({value.beg, value.end}, out); });
}

void diffTextAt(const DiffEdit& value, int precedence, std::string& out) {
  const bool isAdd = std::holds_alternative<DiffAdd>(value);
  // One generic visitor serves both forms, since they share the same three field names; only the
  // constructor name differs.
  std::visit(
      [&](const auto& e) {
        constructorTextAt(isAdd ? "DiffAdd" : "DiffDel", precedence, out,
                          [&] { intFields({e.sourceIndex, e.destIndex, e.count}, out); });
      },
      value);
}

void diffTextAt(const DiffCommand& value, int precedence, std::string& out) {
  constructorTextAt(value.isRefined() ? "DiffRefined" : "DiffCommand", precedence, out, [&] {
    out += ' ';
    diffTextAt(value.action, kFieldPrecedence, out);
    intFields({value.orig_idx, value.dest_idx, value.size}, out);
    // Ranges come last, one list per line: a line changed at 0 to 4 and an unchanged one give
    // "[[SubModification 0 4],[]]".
    if (value.sub) {
      out += ' ';
      diffListText(*value.sub, out);
    }
  });
}

}  // namespace kelvora::diff
