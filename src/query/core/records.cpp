/*
 * Builds the tagged CommitTreeDiff values, one maker per kind of change, and joins path pieces.
 * The makers share one helper for variant, name and ref, then add the payload their kind carries,
 * so unused fields keep their defaults.
 */
#include "query/core/records.h"

#include <utility>

namespace kelvora::query {

// Parents compare in order, so the same two parents swapped make the overviews unequal.
bool commitOverviewEq(const CommitOverview& a, const CommitOverview& b) { return a == b; }

namespace {
// Leaves children and diff empty and tooLargeSize 0; a maker that needs one of them sets it
// afterwards.
CommitTreeDiff element(CommitTreeDiff::Variant variant, std::string name, Ref ref) {
  CommitTreeDiff out;
  out.variant = variant;
  out.name = std::move(name);
  out.ref = ref;
  return out;
}
}  // namespace

CommitTreeDiff makeAddElement(std::string name, Ref ref) {
  return element(CommitTreeDiff::Variant::AddElement, std::move(name), ref);
}
CommitTreeDiff makeDelElement(std::string name, Ref ref) {
  return element(CommitTreeDiff::Variant::DelElement, std::move(name), ref);
}
CommitTreeDiff makeNeutralElement(std::string name, Ref ref) {
  return element(CommitTreeDiff::Variant::NeutralElement, std::move(name), ref);
}
CommitTreeDiff makeTreeElement(std::string name, Ref ref, std::vector<CommitTreeDiff> children) {
  CommitTreeDiff out = element(CommitTreeDiff::Variant::TreeElement, std::move(name), ref);
  out.children = std::move(children);
  return out;
}
CommitTreeDiff makeModifyElement(std::string name, Ref ref, std::vector<diff::DiffWithContext> diff) {
  CommitTreeDiff out = element(CommitTreeDiff::Variant::ModifyElement, std::move(name), ref);
  out.diff = std::move(diff);
  return out;
}
CommitTreeDiff makeModifyBinaryElement(std::string name, Ref ref) {
  return element(CommitTreeDiff::Variant::ModifyBinaryElement, std::move(name), ref);
}
// Shares the ModifyElement variant with makeModifyElement and leaves diff empty, so a nonzero
// tooLargeSize is what tells it from a modification with no diff entries.
CommitTreeDiff makeTooLargeElement(std::string name, Ref ref, std::uint64_t size) {
  CommitTreeDiff out = element(CommitTreeDiff::Variant::ModifyElement, std::move(name), ref);
  out.tooLargeSize = static_cast<std::int64_t>(size);
  return out;
}

// Adds the slash unconditionally: "a" gives "/a", an empty piece gives "/", and "/a" gives "//a".
std::string prependSlash(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + 1);
  out += '/';
  out += piece;
  return out;
}

}  // namespace kelvora::query
