/*
 * Works out a tree-diff element's computed members from its variant alone, so children or diff
 * lines that do not belong to the variant are never passed on.
 */
#include "closure/reply_descriptions.h"

namespace kelvora::closure {

using query::CommitTreeDiff;

std::string_view treeDiffKind(const CommitTreeDiff& element) {
  switch (element.variant) {
    case CommitTreeDiff::Variant::AddElement: return "addition";
    case CommitTreeDiff::Variant::DelElement: return "deletion";
    case CommitTreeDiff::Variant::ModifyElement:
    case CommitTreeDiff::Variant::ModifyBinaryElement: return "modification";
    case CommitTreeDiff::Variant::NeutralElement:
    case CommitTreeDiff::Variant::TreeElement: break;
  }
  // Trees and unchanged elements both end here, so a tree's kind says nothing about changes inside
  // it.
  return "neutral";
}

const std::vector<CommitTreeDiff>& treeDiffChildren(const CommitTreeDiff& element) {
  // Static, because the caller gets a reference that outlives this call.
  static const std::vector<CommitTreeDiff> none;
  return element.variant == CommitTreeDiff::Variant::TreeElement ? element.children : none;
}

const std::vector<diff::DiffWithContext>& treeDiffLines(const CommitTreeDiff& element) {
  static const std::vector<diff::DiffWithContext> none;
  return element.variant == CommitTreeDiff::Variant::ModifyElement ? element.diff : none;
}

}  // namespace kelvora::closure
