/*
 * Makes one forward pass over ordered edits and emits neutral commands before, between and after
 * them. Each edit is measured against the place where the one before it ended, and that gap
 * decides whether the two share a block or are cut apart. The cut decision is carried to the next
 * round, where it triggers the leading context. An empty edit list gives no commands.
 */
#include "diff/context.h"

#include <algorithm>
#include <variant>

namespace kelvora::diff {

namespace {

DiffCommand neutral(std::int32_t orig, std::int32_t dest, std::int32_t size) {
  return makeDiffCommand(DiffAction::DiffNeutral, orig, dest, size);
}

// Old and new index of the first line after an edit.
struct ResumePoint {
  std::int32_t oldIndex;
  std::int32_t newIndex;
};

ResumePoint resumeAfter(const DiffEdit& edit) {
  // An addition uses up no old lines, so only the new index moves: DiffAdd{4,4,2} resumes at old
  // 4, new 6.
  if (const auto* add = std::get_if<DiffAdd>(&edit)) return {add->sourceIndex, add->destIndex + add->count};
  const auto& del = std::get<DiffDel>(edit);
  return {del.sourceIndex + del.count, del.destIndex};
}

std::int32_t sourceOf(const DiffEdit& edit) {
  return std::visit([](const auto& e) { return e.sourceIndex; }, edit);
}

std::int32_t destOf(const DiffEdit& edit) {
  return std::visit([](const auto& e) { return e.destIndex; }, edit);
}

}  // namespace

std::vector<DiffCommand> contextCommands(std::int32_t context, std::int32_t oldLineCount,
                                         const std::vector<DiffEdit>& edits) {
  std::vector<DiffCommand> out;
  if (context <= 0) {
    out.reserve(edits.size());
    for (const DiffEdit& edit : edits) out.push_back(toDiffCommand(edit));
    return out;
  }
  // 64 bits: the join limit of a huge context must not overflow.
  const std::int64_t joinLimit = 2 * std::int64_t{context} + 1;
  out.reserve(edits.size() * 3 + 1);
  bool startsBlock = true;  // the edit follows a cut (or is the first of all)
  for (std::size_t k = 0; k < edits.size(); ++k) {
    const DiffEdit& edit = edits[k];
    if (startsBlock) {
      const std::int32_t a = sourceOf(edit);
      const std::int32_t b = destOf(edit);
      out.push_back(neutral(std::max(0, a - context), std::max(0, b - context), std::min(context, a)));
    }
    out.push_back(toDiffCommand(edit));
    const ResumePoint resume = resumeAfter(edit);
    if (k + 1 == edits.size()) {
      if (oldLineCount > resume.oldIndex) {
        out.push_back(neutral(resume.oldIndex, resume.newIndex,
                              std::min(context, oldLineCount - resume.oldIndex)));
      }
      break;
    }
    const std::int32_t gap = sourceOf(edits[k + 1]) - resume.oldIndex;
    // A deletion directly followed by its addition leaves no gap, so no empty neutral command
    // comes between them.
    if (gap == 0) {
      startsBlock = false;
    } else if (gap <= joinLimit) {
      out.push_back(neutral(resume.oldIndex, resume.newIndex, gap));
      startsBlock = false;
    } else {
      // With context 3 the join limit is 7, so a gap of 8 shows 3 lines here, 3 before the next
      // edit, and omits 2.
      out.push_back(neutral(resume.oldIndex, resume.newIndex, context));
      startsBlock = true;
    }
  }
  return out;
}

}  // namespace kelvora::diff
