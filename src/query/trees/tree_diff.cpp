#include "query/trees/tree_diff.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diff/diff_workspace.h"
#include "diff/refined_diff.h"
#include "git/repository/read_object.h"
#include "git/object/tree_body.h"
#include "query/core/binary_content.h"
#include "query/core/commit_queries.h"
#include "query/trees/open_folders.h"
#include "query/core/shown_size.h"
#include "query/trees/sub_tree_elements.h"
#include "query/trees/tree_diff_elements.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

using git::EntryKind;
using git::ParsedTree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const ParsedTree>;

// A request diffs its files on one thread unless there are many: a thread
// is worth starting for this many files, and no more threads than this.
constexpr size_t kFilesPerWorker = 32;
constexpr size_t kMaxDiffWorkers = 8;

const ParsedTree& noEntries() {
  static const ParsedTree empty{{}};
  return empty;
}

// The tree of a commit, or the error of the first that fails: unreadable,
// or readable but no tree.
Result<TreePtr> rootTree(git::Git& git, const Ref& ref, std::string_view unreadable) {
  if (TreePtr tree = git::readTree(git, ref)) return tree;
  if (git::readObject(git, ref)) return fail(std::string(msgWrongGitObjectKind));
  return fail(std::string(unreadable));
}

// The walk over two trees, in one of two shapes: the whole tree as nested
// elements, or the change list, each leaf named by its full path.
class TreeDiffer {
 public:
  enum class Shape { WholeTree, ChangeList };

  TreeDiffer(git::Git& git, const TreeDiffOptions& options, Shape shape)
      : git_(git), options_(options), whole_(shape == Shape::WholeTree) {}

  // The root element of the two root trees (WholeTree).
  CommitTreeDiff tree(const ParsedTree& oldRoot, const ParsedTree& newRoot) {
    walk(oldRoot, newRoot);
    return std::move(root_);
  }
  // The change list of the two root trees (ChangeList).
  std::vector<CommitTreeDiff> changes(const ParsedTree& oldRoot, const ParsedTree& newRoot) {
    walk(oldRoot, newRoot);
    diffFiles();
    return std::move(changes_);
  }

 private:
  struct Frame {
    const ParsedTree* oldTree;
    const ParsedTree* newTree;
    TreePtr holdOld, holdNew;  // keep trees read below the roots alive
    Ref oldRef, newRef;        // of the trees below the roots
    size_t i = 0, j = 0;
    CommitTreeDiff element;  // WholeTree: the folder's element
    size_t pathLength = 0;   // ChangeList: the folder's full path is path_'s first bytes
  };

  void walk(const ParsedTree& oldRoot, const ParsedTree& newRoot) {
    stack_.push_back(Frame{&oldRoot, &newRoot, nullptr, nullptr, {}, {}, 0, 0, makeTreeElement("", nullRef(), {}), 0});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      bool oldLeft = top.i < top.oldTree->size();
      bool newLeft = top.j < top.newTree->size();
      if (!oldLeft && !newLeft) {
        leave();
        continue;
      }
      int order = !oldLeft   ? 1
                  : !newLeft ? -1
                             : top.oldTree->byName(top.i).name.compare(top.newTree->byName(top.j).name);
      if (order < 0) {
        whole(makeDelElement, top.oldTree->byName(top.i++));
      } else if (order > 0) {
        whole(makeAddElement, top.newTree->byName(top.j++));
      } else {
        const TreeEntry& oldEntry = top.oldTree->byName(top.i++);
        const TreeEntry& newEntry = top.newTree->byName(top.j++);
        pair(oldEntry, newEntry);  // may push a frame: `top` is not used past here
      }
    }
  }

  // The name an element of the current folder carries: its own, or its full path.
  std::string nameOf(const TreeEntry& entry) const {
    if (whole_) return text::nameText(entry.name);
    std::string path;
    path.reserve(path_.size() + 1 + entry.name.size());
    path += path_;
    path += '/';
    text::appendNameText(path, entry.name);
    return path;
  }

  void emit(CommitTreeDiff element) {
    if (whole_) {
      stack_.back().element.children.push_back(std::move(element));
    } else {
      changes_.push_back(std::move(element));
    }
  }

  void enter(const TreeEntry& oldEntry, const TreeEntry& newEntry, TreePtr oldTree, TreePtr newTree) {
    const ParsedTree* o = oldTree.get();
    const ParsedTree* n = newTree.get();
    openOld_.enter(oldEntry.ref);
    openNew_.enter(newEntry.ref);
    Frame frame{o, n, std::move(oldTree), std::move(newTree), oldEntry.ref, newEntry.ref, 0, 0, {}, 0};
    if (whole_) {
      frame.element = makeTreeElement(text::nameText(oldEntry.name), nullRef(), {});
    } else {
      // One path for the whole walk, grown and cut back as it goes down and
      // up: a copy per level would cost the square of the depth.
      path_ += '/';
      text::appendNameText(path_, oldEntry.name);
      frame.pathLength = path_.size();
    }
    stack_.push_back(std::move(frame));
  }

  void leave() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (!stack_.empty()) {
      openOld_.leave(done.oldRef);
      openNew_.leave(done.newRef);
    }
    if (!whole_) {
      if (!stack_.empty()) path_.resize(stack_.back().pathLength);
      return;
    }
    if (stack_.empty()) {
      root_ = std::move(done.element);
    } else {
      stack_.back().element.children.push_back(std::move(done.element));
    }
  }

  // An entry only one side holds.
  void whole(ElementBuilder builder, const TreeEntry& entry) {
    if (whole_) {
      emit(wholeEntryElement(git_, builder, entry));
    } else {
      appendWholeEntryChanges(git_, builder, path_, entry, changes_);
    }
  }

  // An entry equal on both sides: in the whole tree only.
  void unchanged(const TreeEntry& entry) {
    if (!whole_) return;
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
    if (kind != git::entryKind(newEntry.mode)) {
      whole(makeDelElement, oldEntry);
      whole(makeAddElement, newEntry);
      return;
    }
    if (oldEntry.ref == newEntry.ref) {
      unchanged(oldEntry);
      return;
    }
    if (kind == EntryKind::Folder) {
      TreePtr oldTree = git::readTree(git_, oldEntry.ref);
      TreePtr newTree = git::readTree(git_, newEntry.ref);
      if (oldTree && newTree) {
        enter(oldEntry, newEntry, std::move(oldTree), std::move(newTree));
        return;
      }
    }
    if (kind == EntryKind::Blob && options_.lineDiffs) {
      if (whole_) {
        emit(changedFile(nameOf(oldEntry), oldEntry.ref, newEntry.ref, workspace_));
      } else {
        // Left for after the walk, when the files can be diffed side by side.
        files_.push_back(FileJob{changes_.size(), oldEntry.ref, newEntry.ref});
        emit(makeModifyElement(nameOf(oldEntry), newEntry.ref, {}));
      }
      return;
    }
    emit(makeModifyElement(nameOf(oldEntry), newEntry.ref, {}));
  }

  // A file whose ref changed, with line diffs asked for. A side too large
  // to show is not read (the file is listed without lines); the new content
  // is tested before the old one is read, and binary on either side, as git
  // decides, means no line diff.
  CommitTreeDiff changedFile(std::string name, const Ref& oldRef, const Ref& newRef, diff::DiffWorkspace& workspace) {
    if (oversizeOf(git_, newRef) || oversizeOf(git_, oldRef)) return makeModifyElement(std::move(name), newRef, {});
    std::optional<std::string> newContent = git::readBlob(git_, newRef);
    if (newContent && isBinaryContent(*newContent)) return makeModifyBinaryElement(std::move(name), newRef);
    std::optional<std::string> oldContent = newContent ? git::readBlob(git_, oldRef) : std::nullopt;
    if (!oldContent) return makeModifyElement(std::move(name), newRef, {});
    if (isBinaryContent(*oldContent)) return makeModifyBinaryElement(std::move(name), newRef);
    if (hasTooManyLines(*newContent) || hasTooManyLines(*oldContent)) return makeModifyElement(std::move(name), newRef, {});
    return makeModifyElement(std::move(name), newRef,
                             diff::refinedDiff(options_.contextSize, *oldContent, *newContent, workspace));
  }

  // The line diffs of the change list's changed files. Each file is read
  // and diffed once, into its own slot; with many files several threads
  // share the work, each with its own workspace, taking the next file as
  // they finish one. A fatal error of any file fails the request.
  void diffFiles() {
    size_t workers = std::min(files_.size() / kFilesPerWorker, maxDiffWorkers());
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> errors(std::max<size_t>(workers, 1));
    auto work = [&](size_t worker, diff::DiffWorkspace& workspace) {
      try {
        for (size_t k; (k = next.fetch_add(1)) < files_.size();) {
          const FileJob& job = files_[k];
          CommitTreeDiff& slot = changes_[job.slot];
          slot = changedFile(std::move(slot.name), job.oldRef, job.newRef, workspace);
        }
      } catch (...) {
        errors[worker] = std::current_exception();
        next = files_.size();
      }
    };
    {
      std::vector<std::jthread> helpers;
      for (size_t worker = 1; worker < workers; ++worker) {
        helpers.emplace_back([&work, worker] {
          diff::DiffWorkspace workspace;
          work(worker, workspace);
        });
      }
      work(0, workspace_);
    }
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  }

  static size_t maxDiffWorkers() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxDiffWorkers);
  }

  struct FileJob {
    size_t slot;  // in changes_
    Ref oldRef, newRef;
  };

  git::Git& git_;
  const TreeDiffOptions& options_;
  bool whole_;
  diff::DiffWorkspace workspace_;  // one per request, reused by every file
  std::vector<Frame> stack_;
  std::string path_;               // ChangeList: the full path of the folder the walk stands in
  OpenFolders openOld_, openNew_;  // the compared folders the walk stands in, per side
  CommitTreeDiff root_;
  std::vector<CommitTreeDiff> changes_;
  std::vector<FileJob> files_;  // ChangeList with line diffs: the files still to diff
};

// The two root trees of a diff (no entries on the old side for the null
// ref), or the first of the texts that applies.
struct Roots {
  TreePtr oldTree, newTree;
  const ParsedTree& oldSide() const { return oldTree ? *oldTree : noEntries(); }
};
Result<Roots> rootsOf(const git::CommitReader& reader, const Ref& parentRef, const git::ReadCommit& commit) {
  git::Git& git = reader.git();
  Result<TreePtr> newTree = rootTree(git, commit.info.commitTree, msgCantAccessCommitTree);
  if (!newTree) return fail(newTree.error());
  Roots roots{nullptr, std::move(*newTree)};
  if (parentRef != nullRef()) {
    std::optional<git::ReadCommit> parent = reader.readParent(parentRef);
    if (!parent) return fail(std::string(msgCantFileParentCommit));
    Result<TreePtr> oldTree = rootTree(git, parent->info.commitTree, msgCantAccessPreviousCommitTree);
    if (!oldTree) return fail(oldTree.error());
    roots.oldTree = std::move(*oldTree);
  }
  return roots;
}

}  // namespace

Result<CommitTreeDiff> diffCommitTrees(const git::CommitReader& reader, const TreeDiffOptions& options,
                                       const Ref& parentRef, const git::ReadCommit& commit) {
  Result<Roots> roots = rootsOf(reader, parentRef, commit);
  if (!roots) return fail(roots.error());
  return TreeDiffer(reader.git(), options, TreeDiffer::Shape::WholeTree).tree(roots->oldSide(), *roots->newTree);
}

Result<std::vector<CommitTreeDiff>> diffCommitChanges(const git::CommitReader& reader, const TreeDiffOptions& options,
                                                      const Ref& parentRef, const git::ReadCommit& commit) {
  Result<Roots> roots = rootsOf(reader, parentRef, commit);
  if (!roots) return fail(roots.error());
  return TreeDiffer(reader.git(), options, TreeDiffer::Shape::ChangeList).changes(roots->oldSide(), *roots->newTree);
}

Result<std::pair<git::CommitInfo, CommitTreeDiff>> diffTrees(git::Git& git, std::int32_t contextSize, bool lineDiffs,
                                                            const Ref& parentRef, const Ref& commitRef) {
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(commitRef);
  if (!commit) return fail(std::string(msgCantFileCommit));
  Result<CommitTreeDiff> root = diffCommitTrees(reader, TreeDiffOptions{contextSize, lineDiffs}, parentRef, *commit);
  if (!root) return fail(root.error());
  return std::pair{std::move(commit->info), std::move(*root)};
}

}  // namespace kelvora::query
