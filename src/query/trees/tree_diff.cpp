#include "query/trees/tree_diff.h"

#include <memory>
#include <string>
#include <vector>

#include "diff/diff_workspace.h"
#include "diff/refined_diff.h"
#include "git/repository/read_object.h"
#include "git/object/tree_body.h"
#include "query/core/binary_content.h"
#include "query/core/commit_queries.h"
#include "query/core/name_merge.h"
#include "query/core/parallel_for.h"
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

// A changed file's element, with line diffs. A side too large to show is
// not read (the file is listed without lines); the new content is tested
// before the old one is read, and binary on either side, as git decides,
// means no line diff.
class FileDiffer {
 public:
  FileDiffer(git::Git& git, std::int32_t contextSize) : git_(git), contextSize_(contextSize) {}

  CommitTreeDiff operator()(std::string name, const Ref& oldRef, const Ref& newRef,
                            diff::DiffWorkspace& workspace) const {
    if (auto size = oversizeOf(git_, newRef)) return makeTooLargeElement(std::move(name), newRef, *size);
    if (auto size = oversizeOf(git_, oldRef)) return makeTooLargeElement(std::move(name), newRef, *size);
    std::optional<std::string> newContent = git::readBlob(git_, newRef);
    if (newContent && isBinaryContent(*newContent)) return makeModifyBinaryElement(std::move(name), newRef);
    std::optional<std::string> oldContent = newContent ? git::readBlob(git_, oldRef) : std::nullopt;
    if (!oldContent) return makeModifyElement(std::move(name), newRef, {});
    if (isBinaryContent(*oldContent)) return makeModifyBinaryElement(std::move(name), newRef);
    if (hasTooManyLines(*newContent)) return makeTooLargeElement(std::move(name), newRef, newContent->size());
    if (hasTooManyLines(*oldContent)) return makeTooLargeElement(std::move(name), newRef, oldContent->size());
    return makeModifyElement(std::move(name), newRef,
                             diff::refinedDiff(contextSize_, *oldContent, *newContent, workspace));
  }

 private:
  git::Git& git_;
  std::int32_t contextSize_;
};

// What the walk over two trees finds, told as it goes: entry by entry in
// name order, depth first. The whole tree as nested elements and the change
// list are the two shapes a diff is given in.
class TreeDiffSink {
 public:
  virtual ~TreeDiffSink() = default;
  // Down into a same-named pair of folders whose trees differ, and back up.
  virtual void enter(const TreeEntry& folder) = 0;
  virtual void leave() = 0;
  // An entry only one side holds, with everything below it.
  virtual void whole(ElementBuilder builder, const TreeEntry& entry) = 0;
  // An entry equal on both sides.
  virtual void unchanged(const TreeEntry& entry) = 0;
  // A same-kind pair whose refs differ, told without lines: a submodule, a
  // folder not walked, a file when no line diffs are asked for.
  virtual void modified(const TreeEntry& oldEntry, const TreeEntry& newEntry) = 0;
  // A file whose ref changed, with line diffs asked for.
  virtual void changedFile(const TreeEntry& oldEntry, const TreeEntry& newEntry) = 0;
};

// The whole tree: one TreeElement for the root, folders nested in it,
// unchanged entries included, each element under its own name.
class NestedTree final : public TreeDiffSink {
 public:
  NestedTree(git::Git& git, const FileDiffer& files) : git_(git), differ_(files) {
    open_.push_back(makeTreeElement("", nullRef(), {}));
  }
  // The root element, once the walk is done.
  CommitTreeDiff take() { return std::move(open_.front()); }

  void enter(const TreeEntry& folder) override {
    open_.push_back(makeTreeElement(text::nameText(folder.name), nullRef(), {}));
  }
  void leave() override {
    CommitTreeDiff done = std::move(open_.back());
    open_.pop_back();
    add(std::move(done));
  }
  void whole(ElementBuilder builder, const TreeEntry& entry) override {
    add(wholeEntryElement(git_, builder, entry));
  }
  void unchanged(const TreeEntry& entry) override {
    if (git::entryKind(entry.mode) == EntryKind::Folder) {
      if (TreePtr tree = git::readTree(git_, entry.ref)) {
        return add(unchangedTreeElement(git_, text::nameText(entry.name), *tree));
      }
    }
    add(makeNeutralElement(text::nameText(entry.name), entry.ref));
  }
  void modified(const TreeEntry& oldEntry, const TreeEntry& newEntry) override {
    add(makeModifyElement(text::nameText(oldEntry.name), newEntry.ref, {}));
  }
  void changedFile(const TreeEntry& oldEntry, const TreeEntry& newEntry) override {
    add(differ_(text::nameText(oldEntry.name), oldEntry.ref, newEntry.ref, workspace_));
  }

 private:
  void add(CommitTreeDiff element) { open_.back().children.push_back(std::move(element)); }

  git::Git& git_;
  const FileDiffer& differ_;
  diff::DiffWorkspace workspace_;     // one per request, reused by every file
  std::vector<CommitTreeDiff> open_;  // the folders the walk stands in, the root first
};

// The change list: the changed leaves only, each named by its full path;
// the files' line diffs are made once the walk is done, side by side.
class ChangeList final : public TreeDiffSink {
 public:
  ChangeList(git::Git& git, const FileDiffer& files) : git_(git), differ_(files) {}
  // The changes, once the walk is done.
  std::vector<CommitTreeDiff> take() {
    diffFiles();
    return std::move(changes_);
  }

  // One path for the whole walk, grown and cut back as it goes down and up:
  // a copy per level would cost the square of the depth.
  void enter(const TreeEntry& folder) override {
    folderEnds_.push_back(path_.size());
    path_ += '/';
    text::appendNameText(path_, folder.name);
  }
  void leave() override {
    path_.resize(folderEnds_.back());
    folderEnds_.pop_back();
  }
  void whole(ElementBuilder builder, const TreeEntry& entry) override {
    appendWholeEntryChanges(git_, builder, path_, entry, changes_);
  }
  void unchanged(const TreeEntry&) override {}
  void modified(const TreeEntry& oldEntry, const TreeEntry& newEntry) override {
    changes_.push_back(makeModifyElement(pathOf(oldEntry), newEntry.ref, {}));
  }
  // Left for after the walk, when the files can be diffed side by side.
  void changedFile(const TreeEntry& oldEntry, const TreeEntry& newEntry) override {
    pending_.push_back(FileJob{.slot = changes_.size(), .oldRef = oldEntry.ref, .newRef = newEntry.ref});
    modified(oldEntry, newEntry);
  }

 private:
  std::string pathOf(const TreeEntry& entry) const {
    std::string path;
    path.reserve(path_.size() + 1 + entry.name.size());
    path += path_;
    path += '/';
    text::appendNameText(path, entry.name);
    return path;
  }

  // The line diffs of the changed files. Each file is read and diffed once,
  // into its own slot; with many files several threads share the work, each
  // with its own workspace. A fatal error of any file fails the request.
  void diffFiles() {
    std::vector<diff::DiffWorkspace> workspaces(parallelThreads(pending_.size(), kFilesPerWorker, kMaxDiffWorkers));
    parallelFor(pending_.size(), kFilesPerWorker, kMaxDiffWorkers, [&](size_t worker, size_t k) {
      const FileJob& job = pending_[k];
      CommitTreeDiff& slot = changes_[job.slot];
      slot = differ_(std::move(slot.name), job.oldRef, job.newRef, workspaces[worker]);
    });
  }

  struct FileJob {
    size_t slot;  // in changes_
    Ref oldRef, newRef;
  };

  git::Git& git_;
  const FileDiffer& differ_;
  std::string path_;                // the full path of the folder the walk stands in
  std::vector<size_t> folderEnds_;  // path_'s length before each of those folders was entered
  std::vector<CommitTreeDiff> changes_;
  std::vector<FileJob> pending_;  // with line diffs: the files still to diff
};

// The walk over two trees: merges each pair of folders by name and tells
// the sink what it finds. Refs are compared first, so equal folders and
// files are not read; a same-named pair of folders is walked into.
class TreeDiffer {
 public:
  TreeDiffer(git::Git& git, bool lineDiffs, TreeDiffSink& sink) : git_(git), lineDiffs_(lineDiffs), sink_(sink) {}

  void walk(const ParsedTree& oldRoot, const ParsedTree& newRoot) {
    stack_.push_back(Frame{.oldTree = &oldRoot, .newTree = &newRoot});
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      const ParsedTree& oldTree = *top.oldTree;
      const ParsedTree& newTree = *top.newTree;
      auto oldName = [&](size_t k) -> const std::string& { return oldTree.byName(k).name; };
      auto newName = [&](size_t k) -> const std::string& { return newTree.byName(k).name; };
      std::optional<NameMerge::Step> step = top.merge.next(oldTree.size(), newTree.size(), oldName, newName);
      if (!step) {
        leave();
        continue;
      }
      // Each step may push a frame: `top` is not used past here.
      switch (step->side) {
        case NameMerge::Side::Left:
          sink_.whole(makeDelElement, oldTree.byName(step->left));
          break;
        case NameMerge::Side::Right:
          sink_.whole(makeAddElement, newTree.byName(step->right));
          break;
        case NameMerge::Side::Both:
          pair(oldTree.byName(step->left), newTree.byName(step->right));
          break;
      }
    }
  }

 private:
  struct Frame {
    const ParsedTree* oldTree;
    const ParsedTree* newTree;
    TreePtr holdOld = nullptr, holdNew = nullptr;  // keep trees read below the roots alive
    Ref oldRef = {}, newRef = {};                  // of the trees below the roots
    NameMerge merge = {};
  };

  void enter(const TreeEntry& oldEntry, const TreeEntry& newEntry, TreePtr oldTree, TreePtr newTree) {
    openOld_.enter(oldEntry.ref);
    openNew_.enter(newEntry.ref);
    const ParsedTree* oldSide = oldTree.get();
    const ParsedTree* newSide = newTree.get();
    stack_.push_back(Frame{.oldTree = oldSide,
                           .newTree = newSide,
                           .holdOld = std::move(oldTree),
                           .holdNew = std::move(newTree),
                           .oldRef = oldEntry.ref,
                           .newRef = newEntry.ref});
    sink_.enter(oldEntry);
  }

  void leave() {
    Frame done = std::move(stack_.back());
    stack_.pop_back();
    if (stack_.empty()) return;  // the roots
    openOld_.leave(done.oldRef);
    openNew_.leave(done.newRef);
    sink_.leave();
  }

  // A same-named pair.
  void pair(const TreeEntry& oldEntry, const TreeEntry& newEntry) {
    EntryKind kind = git::entryKind(oldEntry.mode);
    if (kind != git::entryKind(newEntry.mode)) {
      sink_.whole(makeDelElement, oldEntry);
      sink_.whole(makeAddElement, newEntry);
      return;
    }
    if (oldEntry.ref == newEntry.ref) return sink_.unchanged(oldEntry);
    if (kind == EntryKind::Folder) {
      TreePtr oldTree = git::readTree(git_, oldEntry.ref);
      TreePtr newTree = git::readTree(git_, newEntry.ref);
      if (oldTree && newTree) return enter(oldEntry, newEntry, std::move(oldTree), std::move(newTree));
    }
    if (kind == EntryKind::Blob && lineDiffs_) return sink_.changedFile(oldEntry, newEntry);
    sink_.modified(oldEntry, newEntry);
  }

  git::Git& git_;
  bool lineDiffs_;
  TreeDiffSink& sink_;
  std::vector<Frame> stack_;
  OpenFolders openOld_, openNew_;  // the compared folders the walk stands in, per side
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
  FileDiffer files(reader.git(), options.contextSize);
  NestedTree tree(reader.git(), files);
  TreeDiffer(reader.git(), options.lineDiffs, tree).walk(roots->oldSide(), *roots->newTree);
  return tree.take();
}

Result<std::vector<CommitTreeDiff>> diffCommitChanges(const git::CommitReader& reader, const TreeDiffOptions& options,
                                                      const Ref& parentRef, const git::ReadCommit& commit) {
  Result<Roots> roots = rootsOf(reader, parentRef, commit);
  if (!roots) return fail(roots.error());
  FileDiffer files(reader.git(), options.contextSize);
  ChangeList changes(reader.git(), files);
  TreeDiffer(reader.git(), options.lineDiffs, changes).walk(roots->oldSide(), *roots->newTree);
  return changes.take();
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
