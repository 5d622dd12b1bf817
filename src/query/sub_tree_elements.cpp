#include "query/sub_tree_elements.h"

#include <memory>
#include <utility>
#include <vector>

#include "git/tree_body.h"
#include "query/commit_queries.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

// How a whole-folder walk shapes its elements.
struct WalkStyle {
  ElementBuilder leaf;
  bool inNameOrder;     // else stored order
  bool foldersOwnRef;   // else the null ref, as for folders compared on both sides
};

// The element of `tree` (named `name`, stored under `ref`) and everything
// below it, with an explicit stack: folder depth comes from the data.
CommitTreeDiff walkWholeTree(git::Git& git, const WalkStyle& style, std::string name, const Ref& ref,
                             const git::ParsedTree& tree) {
  struct Frame {
    const git::ParsedTree* tree;
    std::shared_ptr<const git::ParsedTree> hold;  // keeps a tree read below the top alive
    size_t next;
    CommitTreeDiff element;
  };
  auto folderElement = [&](std::string folderName, const Ref& folderRef, const git::ParsedTree& folder) {
    CommitTreeDiff element = makeTreeElement(std::move(folderName), style.foldersOwnRef ? folderRef : nullRef(), {});
    element.children.reserve(folder.size());
    return element;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&tree, nullptr, 0, folderElement(std::move(name), ref, tree)});
  for (;;) {
    Frame& top = stack.back();
    if (top.next == top.tree->size()) {
      if (stack.size() == 1) return std::move(top.element);
      CommitTreeDiff done = std::move(top.element);
      stack.pop_back();
      stack.back().element.children.push_back(std::move(done));
      continue;
    }
    size_t at = top.next++;
    const git::TreeEntry& entry = style.inNameOrder ? top.tree->byName(at) : top.tree->entries[at];
    if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
      if (auto folder = git::readTree(git, entry.ref)) {
        CommitTreeDiff element = folderElement(text::nameText(entry.name), entry.ref, *folder);
        const git::ParsedTree* raw = folder.get();
        stack.push_back(Frame{raw, std::move(folder), 0, std::move(element)});  // `top` is not used past here
        continue;
      }
    }
    top.element.children.push_back(style.leaf(text::nameText(entry.name), entry.ref));
  }
}

}  // namespace

CommitTreeDiff treeElementsOf(git::Git& git, ElementBuilder builder, std::string name, const Ref& ref,
                              const git::ParsedTree& tree) {
  return walkWholeTree(git, WalkStyle{builder, false, true}, std::move(name), ref, tree);
}

CommitTreeDiff unchangedTreeElement(git::Git& git, std::string name, const git::ParsedTree& tree) {
  return walkWholeTree(git, WalkStyle{makeNeutralElement, true, false}, std::move(name), nullRef(), tree);
}

CommitTreeDiff wholeEntryElement(git::Git& git, ElementBuilder builder, const git::TreeEntry& entry) {
  if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
    if (auto tree = git::readTree(git, entry.ref)) return treeElementsOf(git, builder, text::nameText(entry.name), entry.ref, *tree);
  }
  return builder(text::nameText(entry.name), entry.ref);
}

}  // namespace kelvora::query
