#include "query/working_dir_diff.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "diff/diff_workspace.h"
#include "git/commit_reader.h"
#include "git/read_object.h"
#include "git/tree_body.h"
#include "query/commit_queries.h"
#include "query/revision_comparison.h"
#include "query/sub_tree_elements.h"
#include "query/tree_diff.h"
#include "query/tree_diff_elements.h"
#include "query/working_dir_listing.h"
#include "query/working_file.h"
#include "text/fatal_error.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

using git::ParsedTree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const ParsedTree>;

std::string joinRelative(std::string_view folder, std::string_view name) {
  std::string out;
  out.reserve(folder.size() + 1 + name.size());
  out += folder;
  if (!folder.empty()) out += '/';
  out += name;
  return out;
}

class WorkingDirWalk {
 public:
  WorkingDirWalk(git::Git& git, std::string workingCopy, const IgnoredSet& rules, std::int32_t contextSize)
      : git_(git), workingCopy_(std::move(workingCopy)), rules_(rules), contextSize_(contextSize) {}

  // The root element: TreeElement("", treeRef) holding the changes only.
  CommitTreeDiff walk(const Ref& treeRef, TreePtr tree) {
    Fd root = openRoot(workingCopy_);
    std::vector<DiskEntry> listing = listFolderEntries(root.get(), workingCopy_);
    stack_.push_back(Frame{std::move(root), std::move(tree), std::move(listing), 0, 0, "", false,
                           makeTreeElement("", treeRef, {})});
    for (;;) {
      Frame& top = stack_.back();
      while (top.j < top.listing.size() && isSkippedEntryName(top.listing[top.j].name)) ++top.j;
      bool treeLeft = top.i < top.tree->size();
      bool diskLeft = top.j < top.listing.size();
      if (!treeLeft && !diskLeft) {
        if (stack_.size() == 1) return std::move(top.element);
        CommitTreeDiff done = std::move(top.element);
        stack_.pop_back();
        if (!done.children.empty()) emit(std::move(done));
        continue;
      }
      int order = !treeLeft ? 1 : !diskLeft ? -1 : top.tree->byName(top.i).name.compare(top.listing[top.j].name);
      if (order < 0) {
        emit(wholeEntryElement(git_, makeDelElement, top.tree->byName(top.i++)));
      } else if (order > 0) {
        untracked(top, top.listing[top.j++]);
      } else {
        const TreeEntry& entry = top.tree->byName(top.i++);
        DiskEntry& disk = top.listing[top.j++];
        tracked(top, entry, disk);  // may push a frame: `top` is not used past here
      }
    }
  }

 private:
  struct Frame {
    Fd fd;
    TreePtr tree;
    std::vector<DiskEntry> listing;
    size_t i, j;
    std::string relative;  // "" for the root, else "a/b"
    bool ignored;          // an ignore rule matched this tracked folder: no untracked entries below
    CommitTreeDiff element;
  };

  std::string shownPath(const Frame& frame, std::string_view name) const {
    return workingCopy_ + "/" + joinRelative(frame.relative, name);
  }

  // Keeps changes only: the change list drops everything else anyway.
  void emit(CommitTreeDiff element) {
    if (element.variant == CommitTreeDiff::Variant::NeutralElement) return;
    stack_.back().element.children.push_back(std::move(element));
  }

  // A disk entry without a tracked counterpart of its kind.
  void untracked(const Frame& frame, const DiskEntry& disk) {
    if (frame.ignored || disk.kind == DiskKind::Folder || disk.kind == DiskKind::Missing) return;
    if (rules_.isIgnored(joinRelative(frame.relative, disk.name))) return;
    emit(makeAddElement(text::nameText(disk.name), nullRef()));
  }

  // The tracked entry gone or replaced: its whole old side deleted, then what stands there now.
  void replaced(const Frame& frame, const TreeEntry& entry, DiskKind now, const DiskEntry& disk) {
    emit(wholeEntryElement(git_, makeDelElement, entry));
    untracked(frame, DiskEntry{disk.name, now});
  }

  void tracked(Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    switch (git::entryKind(entry.mode)) {
      case git::EntryKind::Gitlink:
        return;  // a submodule is its own repository
      case git::EntryKind::Folder:
        trackedFolder(frame, entry, disk);
        return;
      case git::EntryKind::Blob:
        trackedFile(frame, entry, disk);
        return;
    }
  }

  void trackedFolder(Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    if (disk.kind != DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    TreePtr tree = git::readTree(git_, entry.ref);
    if (!tree) return;  // unreadable tree: nothing to compare with, shown unchanged
    DiskKind now = DiskKind::Folder;
    Fd fd = openFolderAt(frame.fd.get(), disk.name, shownPath(frame, disk.name), now);
    if (!fd) return replaced(frame, entry, now, disk);
    std::string relative = joinRelative(frame.relative, disk.name);
    std::vector<DiskEntry> listing = listFolderEntries(fd.get(), workingCopy_ + "/" + relative);
    bool ignored = frame.ignored || rules_.isIgnored(relative);
    stack_.push_back(Frame{std::move(fd), std::move(tree), std::move(listing), 0, 0, std::move(relative), ignored,
                           makeTreeElement(text::nameText(entry.name), entry.ref, {})});
  }

  void trackedFile(Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    if (disk.kind == DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    std::string shown = shownPath(frame, disk.name);
    if (disk.kind == DiskKind::Other) throw FatalError("can't read file " + shown + ": not a regular file");
    switch (readWorkingEntry(frame.fd.get(), disk.name, shown, content_)) {
      case WorkingRead::Missing:
        return replaced(frame, entry, DiskKind::Missing, disk);
      case WorkingRead::Folder:
        return replaced(frame, entry, DiskKind::Folder, disk);
      case WorkingRead::Content:
        emit(compareWorkingFile(git_, text::nameText(entry.name), entry.ref, content_, contextSize_, workspace_));
        return;
    }
  }

  git::Git& git_;
  std::string workingCopy_;
  const IgnoredSet& rules_;
  std::int32_t contextSize_;
  std::vector<Frame> stack_;
  std::string content_;            // one read buffer, reused by every file
  diff::DiffWorkspace workspace_;  // one per request, reused by every diff
};

}  // namespace

Result<CommitDetail> workingDirDiff(git::Git& git, const std::string& workingCopy, const IgnoredSet& rules,
                                    std::int32_t contextSize, const Ref& base) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(base);
  if (!commit) return fail(commitOverviewOf(reader, base).error());
  TreePtr tree = git::readTree(git, commit->info.commitTree);
  if (!tree) return fail(std::string(msgCantAccessCommitTree));
  CommitTreeDiff root = WorkingDirWalk(git, workingCopy, rules, contextSize).walk(commit->info.commitTree, tree);
  return CommitDetail{std::string(workingDirectoryMessage),
                      {overviewOf(*commit)},
                      nullRef(),
                      now.count(),
                      0,
                      std::string(emptyAuthorText),
                      changedFiles(std::move(root))};
}

Result<CommitDetail> revisionVsWorkingDir(git::Git& git, const std::string& workingCopy, const IgnoredSet& rules,
                                          std::int32_t contextSize, std::string_view revision) {
  Result<Ref> base = resolveRevision(git, revision);
  if (!base) return fail(base.error());
  return workingDirDiff(git, workingCopy, rules, contextSize, *base);
}

}  // namespace kelvora::query
