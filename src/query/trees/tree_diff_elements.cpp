/*
 * Turns finished diff trees into flat leaf lists and flips them to the other side. The flattening
 * functions share one depth-first walk and differ in the starting path, the filter and whether the
 * tree is const, which decides if leaves are copied or moved out. The walk handles only what lies
 * below a folder, so callers deal with a lone leaf before starting it.
 */
#include "query/trees/tree_diff_elements.h"

#include <type_traits>
#include <utility>

namespace kelvora::query {
namespace {

using Variant = CommitTreeDiff::Variant;

// Depth-first over the children of `folder`, whose own path is `path`:
// every leaf that `keep` accepts goes to `out` renamed to its path. With a
// non-const `folder` the leaves are moved out of it. One path serves the
// whole walk, cut back on the way up (a copy per level would cost the
// square of the depth).
template <class Element, class Keep>
void flattenChildren(Element& folder, std::string path, Keep keep, std::vector<CommitTreeDiff>& out) {
  // pathLength is the length of the path with this folder's own name included; next is the child
  // to resume at after a subfolder is done.
  struct Frame {
    Element* folder;
    size_t pathLength;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&folder, path.size()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.folder->children.size()) {
      stack.pop_back();
      // Drops the finished folder's name: back from /src/lib to /src, the path is cut from 8
      // characters to 4.
      if (!stack.empty()) path.resize(stack.back().pathLength);
      continue;
    }
    Element& child = top.folder->children[top.next++];
    if (child.variant == Variant::TreeElement) {
      path += '/';
      path += child.name;
      // The push may reallocate the stack, but the frame's pointer leads into the tree, whose
      // child vectors keep their size during the walk.
      stack.push_back(Frame{&child, path.size()});  // `top` is not used past here
      continue;
    }
    // Tested before the copy or move, so a rejected leaf costs neither.
    if (!keep(child)) continue;
    if constexpr (std::is_const_v<Element>) {
      out.push_back(child);
    } else {
      out.push_back(std::move(child));
    }
    out.back().name = joinTreePath(path, out.back().name);
  }
}

bool anyElement(const CommitTreeDiff&) { return true; }

}  // namespace

bool isFileChange(const CommitTreeDiff& element) {
  switch (element.variant) {
    case Variant::AddElement:
    case Variant::DelElement:
    case Variant::ModifyElement:
    case Variant::ModifyBinaryElement: return true;
    case Variant::NeutralElement:
    case Variant::TreeElement: return false;
  }
  return false;
}

std::string joinTreePath(std::string_view prefix, std::string_view name) {
  std::string out;
  out.reserve(prefix.size() + 1 + name.size());
  out += prefix;
  out += '/';
  out += name;
  return out;
}

std::vector<CommitTreeDiff> flattenTreeDiff(const CommitTreeDiff& element) {
  if (element.variant != Variant::TreeElement) return {element};
  std::vector<CommitTreeDiff> out;
  flattenChildren(element, element.name, anyElement, out);
  return out;
}

std::vector<CommitTreeDiff> flattenUnderPath(std::string_view prefix, const CommitTreeDiff& element) {
  std::vector<CommitTreeDiff> out;
  if (element.variant != Variant::TreeElement) {
    out.push_back(element);
    out.back().name = joinTreePath(prefix, element.name);
    return out;
  }
  flattenChildren(element, joinTreePath(prefix, element.name), anyElement, out);
  return out;
}

std::vector<CommitTreeDiff> changedFiles(CommitTreeDiff root) {
  std::vector<CommitTreeDiff> out;
  if (root.variant != Variant::TreeElement) {
    if (isFileChange(root)) out.push_back(std::move(root));
    return out;
  }
  std::string path = root.name;
  flattenChildren(root, std::move(path), isFileChange, out);
  return out;
}

CommitTreeDiff invertTreeDiff(CommitTreeDiff element) {
  // Visiting order does not matter, since an element is flipped without looking at its parent or
  // siblings.
  std::vector<CommitTreeDiff*> pending{&element};
  while (!pending.empty()) {
    CommitTreeDiff* at = pending.back();
    pending.pop_back();
    switch (at->variant) {
      case Variant::AddElement: at->variant = Variant::DelElement; break;
      case Variant::DelElement: at->variant = Variant::AddElement; break;
      case Variant::ModifyElement:
        // A ModifyElement without line diffs has no steps here and stays as it is.
        for (diff::DiffWithContext& step : at->diff) step.command = diff::swapCommandSides(step.command);
        break;
      case Variant::TreeElement:
        for (CommitTreeDiff& child : at->children) pending.push_back(&child);
        break;
      case Variant::NeutralElement:
      case Variant::ModifyBinaryElement: break;
    }
  }
  return element;
}

}  // namespace kelvora::query
