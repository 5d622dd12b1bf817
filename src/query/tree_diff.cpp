/*
 * Compares two commits' trees by stepping through both in name order, as in a merge, and builds a
 * tree of elements from what differs. diffCommitTrees loads the roots and hands them to
 * TreeDiffer, whose loop treats names found on one side as deleted or added and passes shared
 * names to pair. Folders that differ become frames on an explicit stack rather than recursive
 * calls, and a finished folder is attached to its parent when its frame is popped.
 */
#include "query/tree_diff.h"

#include <memory>
#include <string>
#include <vector>

#include "diff/diff_workspace.h"
#include "diff/refined_diff.h"
#include "git/read_object.h"
#include "git/tree_body.h"
#include "query/binary_content.h"
#include "query/commit_queries.h"
#include "query/sub_tree_elements.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

using git::EntryKind;
using git::ParsedTree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const ParsedTree>;

// Stands in for the old side when there is no parent, so every entry of the new tree comes out as
// added. Being static, it outlives the walk that refers to it.
const ParsedTree& noEntries() {
  static const ParsedTree empty{{}};
  return empty;
}

// The tree of a commit, or the error of the first that fails: unreadable,
// or readable but no tree.
Result<TreePtr> rootTree(git::Git& git, const Ref& ref, std::string_view unreadable) {
  if (TreePtr tree = git::readTree(git, ref)) return tree;
  // This second read only picks the error: an object that exists but gave no tree is of the wrong
  // kind.
  if (git::readObject(git, ref)) return fail(std::string(msgWrongGitObjectKind));
  return fail(std::string(unreadable));
}

class TreeDiffer {
 public:
  TreeDiffer(git::Git& git, const TreeDiffOptions& options) : git_(git), options_(options) {}

  // The root element of the two root trees.
  CommitTreeDiff diff(const ParsedTree& oldRoot, const ParsedTree& newRoot) {
    // The roots get no holding pointers, so the caller must keep both trees alive until diff
    // returns.
    stack_.push_back(Frame{&oldRoot, &newRoot, nullptr, nullptr, 0, 0, makeTreeElement("", nullRef(), {})});
    for (;;) {
      Frame& top = stack_.back();
      bool oldLeft = top.i < top.oldTree->size();
      bool newLeft = top.j < top.newTree->size();
      if (!oldLeft && !newLeft) {
        if (stack_.size() == 1) return std::move(top.element);
        // The element is moved out first because pop_back destroys the frame that `top` refers to.
        CommitTreeDiff done = std::move(top.element);
        stack_.pop_back();
        // Folders with different refs can still yield no children, for instance when a file
        // changed only its mode within the same kind. Such a folder is dropped unless the whole
        // tree is wanted.
        if (options_.wholeTree || !done.children.empty()) stack_.back().element.children.push_back(std::move(done));
        continue;
      }
      // A side that has run out sorts last. With old a, c and new b, c: a is deleted, b is added,
      // then c is paired. Both sides must come through byName, since git's stored order sorts a
      // folder as if its name ended in "/", and a file and a folder of one name could miss each
      // other.
      int order = !oldLeft ? 1 : !newLeft ? -1 : top.oldTree->byName(top.i).name.compare(top.newTree->byName(top.j).name);
      if (order < 0) {
        emit(wholeEntryElement(git_, makeDelElement, top.oldTree->byName(top.i++)));
      } else if (order > 0) {
        emit(wholeEntryElement(git_, makeAddElement, top.newTree->byName(top.j++)));
      } else {
        const TreeEntry& oldEntry = top.oldTree->byName(top.i++);
        const TreeEntry& newEntry = top.newTree->byName(top.j++);
        pair(oldEntry, newEntry);  // may push a frame: `top` is not used past here
      }
    }
  }

 private:
  struct Frame {
    const ParsedTree* oldTree;
    const ParsedTree* newTree;
    TreePtr holdOld, holdNew;  // keep trees read below the roots alive
    size_t i, j;
    CommitTreeDiff element;
  };

  void emit(CommitTreeDiff element) { stack_.back().element.children.push_back(std::move(element)); }

  // The element of `unchanged` (equal refs on both sides), when the whole tree is asked for.
  void unchanged(const TreeEntry& entry) {
    if (!options_.wholeTree) return;
    if (git::entryKind(entry.mode) == EntryKind::Folder) {
      if (TreePtr tree = git::readTree(git_, entry.ref)) {
        emit(unchangedTreeElement(git_, text::nameText(entry.name), *tree));
        return;
      }
    }
    emit(makeNeutralElement(text::nameText(entry.name), entry.ref));
  }

  // A same-named pair.
  void pair(const TreeEntry& oldEntry, const TreeEntry& newEntry) {
    EntryKind kind = git::entryKind(oldEntry.mode);
    // A file replaced by a folder, or the reverse, becomes two elements of the same name, the
    // deletion first.
    if (kind != git::entryKind(newEntry.mode)) {
      emit(wholeEntryElement(git_, makeDelElement, oldEntry));
      emit(wholeEntryElement(git_, makeAddElement, newEntry));
      return;
    }
    // Only refs are compared, so a mode change within one kind counts as unchanged.
    if (oldEntry.ref == newEntry.ref) {
      unchanged(oldEntry);
      return;
    }
    std::string name = text::nameText(oldEntry.name);
    if (kind == EntryKind::Folder) {
      TreePtr oldTree = git::readTree(git_, oldEntry.ref);
      TreePtr newTree = git::readTree(git_, newEntry.ref);
      // If either tree cannot be read, control falls through to the end and the folder is listed
      // as modified, without children.
      if (oldTree && newTree) {
        const ParsedTree* o = oldTree.get();
        const ParsedTree* n = newTree.get();
        stack_.push_back(
            Frame{o, n, std::move(oldTree), std::move(newTree), 0, 0, makeTreeElement(std::move(name), nullRef(), {})});
        return;
      }
    }
    if (kind == EntryKind::Blob && options_.lineDiffs) {
      emit(changedFile(std::move(name), oldEntry.ref, newEntry.ref));
      return;
    }
    // Also reached by entries that are neither folders nor blobs, and by every changed blob when
    // line diffs are off.
    emit(makeModifyElement(std::move(name), newEntry.ref, {}));
  }

  // A file whose ref changed, with line diffs asked for: the new content is
  // tested before the old one is read.
  CommitTreeDiff changedFile(std::string name, const Ref& oldRef, const Ref& newRef) {
    std::optional<std::string> newContent = git::readBlob(git_, newRef);
    if (newContent && isBinaryContent(*newContent)) return makeModifyBinaryElement(std::move(name), newRef);
    // Without the new content there is nothing to diff, so the old blob is not read and the file
    // is listed as modified with no lines.
    std::optional<std::string> oldContent = newContent ? git::readBlob(git_, oldRef) : std::nullopt;
    if (!oldContent) return makeModifyElement(std::move(name), newRef, {});
    return makeModifyElement(std::move(name), newRef,
                             diff::refinedDiff(options_.contextSize, *oldContent, *newContent, workspace_));
  }

  git::Git& git_;
  // Held by reference, so the options must outlive the differ.
  const TreeDiffOptions& options_;
  diff::DiffWorkspace workspace_;  // one per request, reused by every file
  // The root frame stays here after diff returns, so each TreeDiffer serves a single call.
  std::vector<Frame> stack_;
};

}  // namespace

Result<CommitTreeDiff> diffCommitTrees(const git::CommitReader& reader, const TreeDiffOptions& options,
                                       const Ref& parentRef, const git::ReadCommit& commit) {
  git::Git& git = reader.git();
  Result<TreePtr> newTree = rootTree(git, commit.info.commitTree, msgCantAccessCommitTree);
  if (!newTree) return fail(newTree.error());
  TreePtr oldTree;
  if (parentRef != nullRef()) {
    std::optional<git::ReadCommit> parent = reader.read(parentRef);
    if (!parent) return fail(std::string(msgCantFileParentCommit));
    Result<TreePtr> tree = rootTree(git, parent->info.commitTree, msgCantAccessPreviousCommitTree);
    if (!tree) return fail(tree.error());
    oldTree = std::move(*tree);
  }
  // The two local tree pointers keep the roots alive for the whole walk, as diff requires.
  return TreeDiffer(git, options).diff(oldTree ? *oldTree : noEntries(), **newTree);
}

Result<std::pair<git::CommitInfo, CommitTreeDiff>> diffTrees(git::Git& git, std::int32_t contextSize, bool lineDiffs,
                                                            const Ref& parentRef, const Ref& commitRef) {
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(commitRef);
  if (!commit) return fail(std::string(msgCantFileCommit));
  Result<CommitTreeDiff> root = diffCommitTrees(reader, TreeDiffOptions{contextSize, lineDiffs, true}, parentRef, *commit);
  if (!root) return fail(root.error());
  // The commit info is moved out only now, because diffCommitTrees still needed the commit's tree
  // ref.
  return std::pair{std::move(commit->info), std::move(*root)};
}

}  // namespace kelvora::query
