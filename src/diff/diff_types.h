// The value types of every diff: raw edits of the core (never sent to the
// browser), commands as the browser receives them, changed character ranges
// and commands paired with their lines. All are immutable plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvora::diff {

// Direction of a command; written "+", "-" and "=" on the wire.
enum class DiffAction : std::uint8_t { DiffAddition, DiffDeletion, DiffNeutral };

// One range of changed characters within a line. Offsets count code points
// (a character above U+FFFF counts once); `end` is exclusive.
struct SubModification {
  std::int32_t beg;
  std::int32_t end;
  friend bool operator==(const SubModification&, const SubModification&) = default;
};

// For each line of a refined command, the changed ranges of that line.
using SubModifications = std::vector<std::vector<SubModification>>;

// Edit of the core: new[destIndex .. destIndex+count) inserted before old[sourceIndex].
struct DiffAdd {
  std::int32_t sourceIndex;
  std::int32_t destIndex;
  std::int32_t count;
  friend bool operator==(const DiffAdd&, const DiffAdd&) = default;
};

// Edit of the core: old[sourceIndex .. sourceIndex+count) removed; they stood before new[destIndex].
struct DiffDel {
  std::int32_t sourceIndex;
  std::int32_t destIndex;
  std::int32_t count;
  friend bool operator==(const DiffDel&, const DiffDel&) = default;
};

// A raw edit; equal when the same form and the same three numbers.
using DiffEdit = std::variant<DiffAdd, DiffDel>;

// A sub-problem of the diff core: old elements [x0, x1) against new elements [y0, y1).
struct DiffBox {
  std::int32_t x0;
  std::int32_t x1;
  std::int32_t y0;
  std::int32_t y1;
};

// One step of a diff in either of its two forms: the plain command (no `sub`)
// or the refined one (`sub` present, one range list per line, possibly all
// empty). The forms never compare equal; build them with the two functions below.
struct DiffCommand {
  DiffAction action;
  std::int32_t orig_idx;
  std::int32_t dest_idx;
  std::int32_t size;
  std::optional<SubModifications> sub;

  // True for the refined form.
  bool isRefined() const { return sub.has_value(); }
  friend bool operator==(const DiffCommand&, const DiffCommand&) = default;
};

// The plain form of a command.
DiffCommand makeDiffCommand(DiffAction action, std::int32_t orig_idx, std::int32_t dest_idx,
                            std::int32_t size);
// The refined form of a command; `sub` holds one range list per line.
DiffCommand makeDiffRefined(DiffAction action, std::int32_t orig_idx, std::int32_t dest_idx,
                            std::int32_t size, SubModifications sub);

// A line shown cut (diff/line_cut.h): which line of its command, and how many
// bytes the whole line holds.
struct LineCut {
  std::int32_t line;
  std::int64_t bytes;
  friend bool operator==(const LineCut&, const LineCut&) = default;
};

// A command with the lines it covers: new-text lines for an addition, old-text
// lines otherwise, each without its line feed. Lines are the file's bytes; they
// are decoded (leniently) only where they are shown. A line too long to draw
// holds only its start, and `cuts` names it, in line order.
struct DiffWithContext {
  DiffCommand command;
  std::vector<std::string> lines;
  std::vector<LineCut> cuts = {};
  friend bool operator==(const DiffWithContext&, const DiffWithContext&) = default;
};

// --- Conversions and inversion ------------------------------------------------

// The plain command with the edit's three numbers in the same order.
DiffCommand toDiffCommand(const DiffEdit& edit);
// Edits of the additions and deletions, in order; neutral commands drop out, ranges are dropped.
std::vector<DiffEdit> commandsToEdits(const std::vector<DiffCommand>& commands);
// Addition <-> deletion; neutral stays.
DiffAction invertAction(DiffAction action);
// DiffAdd (a,b,n) <-> DiffDel (b,a,n).
DiffEdit invertEdit(const DiffEdit& edit);
// The same command seen from the other text: action inverted, indices exchanged, form and ranges kept.
DiffCommand swapCommandSides(const DiffCommand& command);
// Where old line `index` lands in the new text; a deleted line maps to its deletion's dest_idx.
std::int32_t translateLineIndex(std::int32_t index, const std::vector<DiffCommand>& commands);
// Where new line `index` came from in the old text; an added line maps to its addition's orig_idx.
std::int32_t translateLineIndexBack(std::int32_t index, const std::vector<DiffCommand>& commands);

// --- Text forms (shaped like constructor calls) -------------------------------

// Precedence of a value that is a field of an enclosing value: it is parenthesised.
inline constexpr int kFieldPrecedence = 11;

// Append the text form of a value at precedence `precedence` to `out`.
void diffTextAt(DiffAction value, int precedence, std::string& out);
void diffTextAt(const SubModification& value, int precedence, std::string& out);
void diffTextAt(const DiffEdit& value, int precedence, std::string& out);
void diffTextAt(const DiffCommand& value, int precedence, std::string& out);

// The text form at precedence 0.
template <typename T>
std::string diffText(const T& value) {
  std::string out;
  diffTextAt(value, 0, out);
  return out;
}

// Append "[a,b,...]" ("[]" when empty), elements at precedence 0.
template <typename T>
void diffListText(const std::vector<T>& values, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out += ',';
    if constexpr (requires { diffTextAt(values[i], 0, out); }) {
      diffTextAt(values[i], 0, out);
    } else {
      diffListText(values[i], out);
    }
  }
  out += ']';
}

}  // namespace kelvora::diff
