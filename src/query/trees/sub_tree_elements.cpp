#include "query/trees/sub_tree_elements.h"

#include <memory>
#include <utility>
#include <vector>

#include "git/object/tree_body.h"
#include "query/core/commit_queries.h"
#include "query/trees/open_folders.h"
#include "query/trees/tree_diff_elements.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

// How a whole-folder walk shapes its elements.
struct WalkStyle {
  ElementBuilder leaf;
  bool inNameOrder;    // else stored order
  bool foldersOwnRef;  // else the null ref, as for folders compared on both sides
};

// Builds the nested elements of a walk.
class NestedSink {
 public:
  explicit NestedSink(const WalkStyle& style) : style_(style) {}
  void enter(std::string name, const Ref& ref, const git::ParsedTree& tree) {
    CommitTreeDiff folder = makeTreeElement(std::move(name), style_.foldersOwnRef ? ref : nullRef(), {});
    folder.children.reserve(tree.size());
    open_.push_back(std::move(folder));
  }
  void leaf(std::string name, const Ref& ref) { open_.back().children.push_back(style_.leaf(std::move(name), ref)); }
  void leave() {
    if (open_.size() == 1) return;
    CommitTreeDiff done = std::move(open_.back());
    open_.pop_back();
    open_.back().children.push_back(std::move(done));
  }
  CommitTreeDiff result() { return std::move(open_.front()); }

 private:
  const WalkStyle& style_;
  std::vector<CommitTreeDiff> open_;  // the folders entered and not yet left, outermost first
};

// Appends the leaves of a walk, each named by its full path.
class FlatSink {
 public:
  FlatSink(const WalkStyle& style, std::vector<CommitTreeDiff>& out) : style_(style), out_(out) {}
  // One path for the whole walk, cut back on the way up: a copy per level
  // would cost the square of the depth.
  void enter(std::string name, const Ref&, const git::ParsedTree&) {
    if (lengths_.empty()) {
      path_ = std::move(name);
    } else {
      path_ += '/';
      path_ += name;
    }
    lengths_.push_back(path_.size());
  }
  void leaf(std::string name, const Ref& ref) { out_.push_back(style_.leaf(joinTreePath(path_, name), ref)); }
  void leave() {
    lengths_.pop_back();
    if (!lengths_.empty()) path_.resize(lengths_.back());
  }

 private:
  const WalkStyle& style_;
  std::vector<CommitTreeDiff>& out_;
  std::string path_;             // of the folder the walk stands in
  std::vector<size_t> lengths_;  // path_'s length in each open folder, outermost first
};

// Every entry of `tree` (named `name`, stored under `ref`) and below, into
// `sink`, with an explicit stack: folder depth comes from the data.
template <class Sink>
void walkWholeTree(git::Git& git, const WalkStyle& style, std::string name, const Ref& ref,
                   const git::ParsedTree& tree, Sink& sink) {
  struct Frame {
    const git::ParsedTree* tree;
    std::shared_ptr<const git::ParsedTree> hold;  // keeps a tree read below the top alive
    Ref ref;
    size_t next;
  };
  std::vector<Frame> stack;
  OpenFolders open;
  open.enter(ref);
  stack.push_back(Frame{&tree, nullptr, ref, 0});
  sink.enter(std::move(name), ref, tree);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.tree->size()) {
      sink.leave();
      open.leave(top.ref);
      stack.pop_back();
      continue;
    }
    size_t at = top.next++;
    const git::TreeEntry& entry = style.inNameOrder ? top.tree->byName(at) : top.tree->entries[at];
    if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
      if (auto folder = git::readTree(git, entry.ref)) {
        sink.enter(text::nameText(entry.name), entry.ref, *folder);
        const git::ParsedTree* raw = folder.get();
        open.enter(entry.ref);
        stack.push_back(Frame{raw, std::move(folder), entry.ref, 0});  // `top` is not used past here
        continue;
      }
    }
    sink.leaf(text::nameText(entry.name), entry.ref);
  }
}

}  // namespace

CommitTreeDiff treeElementsOf(git::Git& git, ElementBuilder builder, std::string name, const Ref& ref,
                              const git::ParsedTree& tree) {
  WalkStyle style{builder, false, true};
  NestedSink sink(style);
  walkWholeTree(git, style, std::move(name), ref, tree, sink);
  return sink.result();
}

CommitTreeDiff unchangedTreeElement(git::Git& git, std::string name, const git::ParsedTree& tree) {
  WalkStyle style{makeNeutralElement, true, false};
  NestedSink sink(style);
  walkWholeTree(git, style, std::move(name), nullRef(), tree, sink);
  return sink.result();
}

CommitTreeDiff wholeEntryElement(git::Git& git, ElementBuilder builder, const git::TreeEntry& entry) {
  if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
    if (auto tree = git::readTree(git, entry.ref)) {
      return treeElementsOf(git, builder, text::nameText(entry.name), entry.ref, *tree);
    }
  }
  return builder(text::nameText(entry.name), entry.ref);
}

void appendWholeEntryChanges(git::Git& git, ElementBuilder builder, std::string_view folderPath,
                             const git::TreeEntry& entry, std::vector<CommitTreeDiff>& out) {
  std::string path = joinTreePath(folderPath, text::nameText(entry.name));
  if (git::entryKind(entry.mode) == git::EntryKind::Folder) {
    if (auto tree = git::readTree(git, entry.ref)) {
      WalkStyle style{builder, false, true};
      FlatSink sink(style, out);
      walkWholeTree(git, style, std::move(path), entry.ref, *tree, sink);
      return;
    }
  }
  out.push_back(builder(std::move(path), entry.ref));
}

}  // namespace kelvora::query
