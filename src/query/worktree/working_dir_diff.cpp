#include "query/worktree/working_dir_diff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/repository/read_object.h"
#include "git/object/tree_body.h"
#include "query/core/commit_queries.h"
#include "query/core/name_merge.h"
#include "query/ignore/ignore_levels.h"
#include "query/trees/open_folders.h"
#include "query/trees/revision_comparison.h"
#include "query/trees/sub_tree_elements.h"
#include "query/trees/tree_diff.h"
#include "query/trees/tree_diff_elements.h"
#include "query/paths/working_dir_listing.h"
#include "query/worktree/submodule_head.h"
#include "query/worktree/working_dir_workers.h"
#include "query/paths/working_file.h"
#include "text/fatal_error.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

using git::ParsedTree;
using git::TreeEntry;
using TreePtr = std::shared_ptr<const ParsedTree>;
using Variant = CommitTreeDiff::Variant;
using working_dir::FileJob;
using working_dir::FileWorkers;
using working_dir::FolderPtr;
using working_dir::OpenFolder;

// Folders held open by files still waiting to be compared, past which the
// walk compares files itself before it opens another folder (descriptors
// are a bounded resource).
constexpr int kOpenFolderLimit = 256;
// Folders of the walk's own path kept open, innermost first: a deeper
// folder lets its ancestors' descriptors go, and they are opened again
// through "..", so a tree thousands deep holds no more than these.
constexpr size_t kHeldPathFolders = 32;
constexpr std::string_view kIgnoreFileName = ".gitignore";
// A folder that holds this is another repository's working copy.
constexpr std::string_view kNestedRepository = ".git";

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
  WorkingDirWalk(git::Git& git, std::string workingCopy, const IgnoreRules& rules, std::int32_t contextSize,
                 std::int64_t startNanos, unsigned threads)
      : git_(git),
        workingCopy_(std::move(workingCopy)),
        rules_(rules),
        wide_(rules.repositoryWide()),
        index_(git.indexCache().current(git.repositoryPath())),
        workers_(git, contextSize, startNanos, threads) {}

  // The changed files in tree order, each under its full path.
  std::vector<CommitTreeDiff> walk(TreePtr tree) {
    auto root = std::make_shared<OpenFolder>(openRoot(workingCopy_), std::move(tree), workingCopy_, "", "",
                                             &git_.statIdCache(), index_.get(), openFolders_);
    std::vector<DiskEntry> listing = listFolderEntries(root->get(), workingCopy_);
    enter(std::move(root), std::move(listing), nullptr, false);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      const ParsedTree& entries = *top.folder->tree;
      const std::vector<DiskEntry>& listing = top.listing;
      while (top.merge.right < listing.size() && isSkippedEntryName(listing[top.merge.right].name)) ++top.merge.right;
      auto treeName = [&](size_t k) -> const std::string& { return entries.byName(k).name; };
      auto diskName = [&](size_t k) -> const std::string& { return listing[k].name; };
      std::optional<NameMerge::Step> step = top.merge.next(entries.size(), listing.size(), treeName, diskName);
      if (!step) {
        stack_.pop_back();
        if (size_t depth = stack_.size(); depth >= kHeldPathFolders) {
          // The deepest parked folder comes back within the held ones.
          stack_[depth - kHeldPathFolders].folder->unpark(stack_[depth - kHeldPathFolders + 1].folder->get());
        }
        continue;
      }
      // Each step may push a frame: `top` is not used past it.
      switch (step->side) {
        case NameMerge::Side::Left:
          deleted(top, entries.byName(step->left));
          break;
        case NameMerge::Side::Right:
          untracked(top, listing[step->right]);
          break;
        case NameMerge::Side::Both:
          tracked(top, entries.byName(step->left), listing[step->right]);
          break;
      }
    }
    workers_.finish();
    std::vector<CommitTreeDiff> changes;
    changes.reserve(out_.size());
    for (Slot slot : out_) {
      CommitTreeDiff& element = slot.fromJob ? jobs_[slot.index].element : ready_[slot.index];
      if (isFileChange(element)) changes.push_back(std::move(element));
    }
    return changes;
  }

 private:
  struct Frame {
    FolderPtr folder;
    std::vector<DiskEntry> listing;
    NameMerge merge = {};                             // of the folder's tree and listing
    std::shared_ptr<const IgnoreLevel> ignores = {};  // the folder files in force here
    bool ignored = false;  // the folder is ignored: so is every untracked entry below it
  };
  // One change in walk order: a ready element, or the file job that will tell.
  struct Slot {
    bool fromJob;
    size_t index;
  };

  // Pushes the frame of a folder; its own ignore file counts unless it is ignored.
  void enter(FolderPtr folder, std::vector<DiskEntry> listing, std::shared_ptr<const IgnoreLevel> ignores,
             bool ignored) {
    if (stack_.size() >= kMaxFolderDepth) throwTooDeep("folder " + folder->path);
    if (!ignored && hasEntry(listing, kIgnoreFileName)) {
      if (std::shared_ptr<const IgnoredSet> own = rules_.folderRules(folder->get(), folder->relative)) {
        size_t base = folder->relative.empty() ? 0 : folder->relative.size() + 1;
        ignores = std::make_shared<const IgnoreLevel>(IgnoreLevel{std::move(own), base, std::move(ignores)});
      }
    }
    readAheadFolders(folder, listing);
    stack_.push_back(Frame{.folder = std::move(folder),
                           .listing = std::move(listing),
                           .ignores = std::move(ignores),
                           .ignored = ignored});
    if (stack_.size() > kHeldPathFolders) {
      workers_.drain();  // no job may still read in the folder let go
      stack_[stack_.size() - 1 - kHeldPathFolders].folder->park();
    }
  }

  // The folder's tracked folders present on disk, their trees read and
  // their listings made by the threads while this thread lists others (a
  // first look reads every tree).
  void readAheadFolders(const FolderPtr& folder, const std::vector<DiskEntry>& listing) {
    if (!workers_.parallel()) return;
    FileWorkers::Batch ahead;
    for (const TreeEntry& entry : folder->tree->entries) {
      if (git::entryKind(entry.mode) != git::EntryKind::Folder || !hasEntry(listing, entry.name)) continue;
      bool readTree = !index_ || !index_->holdsTree(joinRelative(folder->relative, entry.name), entry.ref);
      FolderReadAhead& next = aheads_.emplace_back(folder, folder->get(), entry.name, folder->path + "/" + entry.name,
                                                   readTree ? std::optional<git::Ref>(entry.ref) : std::nullopt);
      waiting_[&entry] = &next;
      ahead.push_back(&jobs_.emplace_back(FileJob{.ahead = &next}));
    }
    workers_.readAhead(ahead);
  }

  // The listing made ahead for the tracked folder `entry`, if one was.
  std::optional<std::vector<DiskEntry>> listedAhead(const TreeEntry& entry) {
    auto found = waiting_.find(&entry);
    if (found == waiting_.end()) return std::nullopt;
    FolderReadAhead* ahead = found->second;
    waiting_.erase(found);
    return ahead->take();
  }

  static bool hasEntry(const std::vector<DiskEntry>& listing, std::string_view name) {
    auto found = std::lower_bound(listing.begin(), listing.end(), name,
                                  [](const DiskEntry& entry, std::string_view key) { return entry.name < key; });
    return found != listing.end() && found->name == name;
  }

  bool ignoredHere(const Frame& frame, const std::string& name, bool isFolder) const {
    return frame.ignored ||
           isIgnoredPath(frame.ignores.get(), *wide_, joinRelative(frame.folder->relative, name), isFolder);
  }

  void ready(CommitTreeDiff element) {
    out_.push_back(Slot{false, ready_.size()});
    ready_.push_back(std::move(element));
  }

  void deleted(const Frame& frame, const TreeEntry& entry) {
    for (CommitTreeDiff& leaf :
         flattenUnderPath(frame.folder->shown, wholeEntryElement(git_, makeDelElement, entry))) {
      ready(std::move(leaf));
    }
  }

  // A disk entry without a tracked counterpart of its kind: a file or a
  // symlink is added unless ignored, a folder is walked for its files; git
  // lists nothing else (FIFOs, devices, sockets).
  void untracked(const Frame& frame, const DiskEntry& disk) {
    if (disk.kind == DiskKind::Folder) return untrackedFolder(frame, disk);
    if (disk.kind != DiskKind::File && disk.kind != DiskKind::Symlink) return;
    if (ignoredHere(frame, disk.name, false)) return;
    ready(makeAddElement(joinTreePath(frame.folder->shown, text::nameText(disk.name)), nullRef()));
  }

  // An ignored folder is never opened, and neither is another repository
  // (a folder holding its own ".git").
  void untrackedFolder(const Frame& frame, const DiskEntry& disk) {
    if (ignoredHere(frame, disk.name, true)) return;
    workers_.help([&] { return openFolders_.load() < kOpenFolderLimit; });
    const OpenFolder& parent = *frame.folder;
    std::string path = parent.path + "/" + disk.name;
    DiskKind now = DiskKind::Folder;
    Fd fd = openFolderAt(parent.get(), disk.name, path, now);
    if (!fd) {
      if (now != DiskKind::Folder && now != DiskKind::Missing) untracked(frame, DiskEntry{disk.name, now});
      return;
    }
    std::vector<DiskEntry> listing = listFolderEntries(fd.get(), path);
    if (hasEntry(listing, kNestedRepository)) return;
    auto folder = std::make_shared<OpenFolder>(std::move(fd), emptyTree_, std::move(path),
                                               joinRelative(parent.relative, disk.name),
                                               joinTreePath(parent.shown, text::nameText(disk.name)), nullptr,
                                               nullptr, openFolders_);
    enter(std::move(folder), std::move(listing), frame.ignores, false);
  }

  // The tracked entry gone or replaced: its whole old side deleted, then what stands there now.
  void replaced(const Frame& frame, const TreeEntry& entry, DiskKind now, const DiskEntry& disk) {
    deleted(frame, entry);
    untracked(frame, DiskEntry{disk.name, now});
  }

  void tracked(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    switch (git::entryKind(entry.mode)) {
      case git::EntryKind::Gitlink:
        return trackedSubmodule(frame, entry, disk);
      case git::EntryKind::Folder:
        return trackedFolder(frame, entry, disk);
      case git::EntryKind::Blob:
        return trackedFile(frame, entry, disk);
    }
  }

  // A submodule is its own repository and is never entered: as git status
  // does, only the commit it has checked out is compared with the recorded one.
  void trackedSubmodule(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    if (disk.kind != DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    std::optional<Ref> checkedOut = checkedOutCommit(frame.folder->path + "/" + disk.name, roots_);
    if (!checkedOut || *checkedOut == entry.ref) return;
    ready(makeModifyElement(joinTreePath(frame.folder->shown, text::nameText(entry.name)), entry.ref, {}));
  }

  void trackedFolder(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    std::optional<std::vector<DiskEntry>> ahead = listedAhead(entry);
    if (disk.kind != DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    const OpenFolder& parent = *frame.folder;
    std::string relative = joinRelative(parent.relative, disk.name);
    TreePtr tree = treeOf(relative, entry.ref);
    if (!tree) return;  // unreadable tree: nothing to compare with, shown unchanged
    workers_.help([&] { return openFolders_.load() < kOpenFolderLimit; });
    std::string path = parent.path + "/" + disk.name;
    DiskKind now = DiskKind::Folder;
    Fd fd = openFolderAt(parent.get(), disk.name, path, now);
    if (!fd) return replaced(frame, entry, now, disk);
    // A tracked folder is walked even when ignored (its files are tracked), but nothing untracked below it shows.
    bool ignored = ignoredHere(frame, disk.name, true);
    auto folder = std::make_shared<OpenFolder>(std::move(fd), std::move(tree), std::move(path), std::move(relative),
                                               joinTreePath(parent.shown, text::nameText(entry.name)),
                                               &git_.statIdCache(), index_.get(), openFolders_);
    std::vector<DiskEntry> listing = ahead ? std::move(*ahead) : listFolderEntries(folder->get(), folder->path);
    enter(std::move(folder), std::move(listing), frame.ignores, ignored);
  }

  // A tracked folder's tree: made from git's index when its cache-tree still names it (git's own shortcut), else read.
  TreePtr treeOf(const std::string& relative, const git::Ref& ref) const {
    if (index_) {
      if (TreePtr made = index_->treeAt(relative, ref)) return made;
    }
    return git::readTree(git_, ref);
  }

  void trackedFile(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    if (disk.kind == DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    if (disk.kind == DiskKind::Other) {
      // A FIFO, socket or device is nothing git could store: changed, with no lines.
      return ready(makeModifyElement(joinTreePath(frame.folder->shown, text::nameText(entry.name)), entry.ref, {}));
    }
    out_.push_back(Slot{true, jobs_.size()});
    workers_.push(&jobs_.emplace_back(FileJob{.folder = frame.folder, .entry = &entry}));
  }

  git::Git& git_;
  std::string workingCopy_;
  // Where a submodule's repository may lie for its HEAD to be read.
  const std::vector<std::string> roots_{workingCopy_, git_.repositoryPath()};
  const IgnoreRules& rules_;
  const std::shared_ptr<const RepositoryWideRules> wide_;
  const std::shared_ptr<const git::WorkingIndex> index_;  // null: no usable index
  const TreePtr emptyTree_ = std::make_shared<const ParsedTree>(std::vector<TreeEntry>{});
  std::atomic<int> openFolders_{0};
  std::deque<FileJob> jobs_;  // stable addresses for the threads
  std::deque<FolderReadAhead> aheads_;
  std::unordered_map<const TreeEntry*, FolderReadAhead*> waiting_;  // made ahead, not yet entered
  FileWorkers workers_;       // after jobs_: stops before the jobs go
  std::vector<Frame> stack_;
  std::vector<CommitTreeDiff> ready_;
  std::vector<Slot> out_;
};

unsigned threadsFor(const WorkingDirOptions& options) {
  if (options.threads > 0) return options.threads;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkingDirThreads);
}

}  // namespace

Result<CommitDetail> workingDirDiff(git::Git& git, const std::string& workingCopy, const IgnoreRules& rules,
                                    std::int32_t contextSize, const Ref& base, const WorkingDirOptions& options) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  git::CommitReader reader(git);
  std::optional<git::ReadCommit> commit = reader.read(base);
  if (!commit) return fail(commitOverviewOf(reader, base).error());
  TreePtr tree = git::readTree(git, commit->info.commitTree);
  if (!tree) return fail(std::string(msgCantAccessCommitTree));
  // The walk's own thread is one of the threads.
  unsigned helpers = threadsFor(options) - 1;
  std::int64_t startNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  std::vector<CommitTreeDiff> changes =
      WorkingDirWalk(git, workingCopy, rules, contextSize, startNanos, helpers).walk(std::move(tree));
  return CommitDetail{.detailMessage = std::string(workingDirectoryMessage),
                      .detailParents = {overviewOf(*commit)},
                      .detailRef = nullRef(),
                      .detailTimestamp = std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                      .detailTimezone = 0,
                      .detailAuthor = std::string(emptyAuthorText),
                      .detailChanges = std::move(changes)};
}

Result<CommitDetail> revisionVsWorkingDir(git::Git& git, const std::string& workingCopy, const IgnoreRules& rules,
                                          std::int32_t contextSize, std::string_view revision) {
  Result<Ref> base = resolveRevision(git, revision);
  if (!base) return fail(base.error());
  return workingDirDiff(git, workingCopy, rules, contextSize, *base);
}

}  // namespace kelvora::query
