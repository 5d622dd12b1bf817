#include "query/working_dir_diff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/commit_reader.h"
#include "git/index_file.h"
#include "git/read_object.h"
#include "git/tree_body.h"
#include "query/commit_queries.h"
#include "query/folder_read_ahead.h"
#include "query/ignore_levels.h"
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
using Variant = CommitTreeDiff::Variant;

// Folders held open by files still waiting to be compared, past which the
// walk compares files itself before it opens another folder (descriptors
// are a bounded resource).
constexpr int kOpenFolderLimit = 256;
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

// A folder open on disk, shared by its frame and the files in it that wait
// to be compared (which build their names from it). An untracked folder
// has an empty tree and keeps no names.
class OpenFolder {
 public:
  OpenFolder(Fd fd, TreePtr tree, std::string path, std::string relative, std::string shown, git::StatIdCache* ids,
             const git::WorkingIndex* index, std::atomic<int>& open)
      : tree(std::move(tree)),
        path(std::move(path)),
        relative(std::move(relative)),
        shown(std::move(shown)),
        remembered(ids ? ids->folder(this->path) : nullptr),
        indexed(index ? index->folder(this->relative) : git::IndexFolder()),
        fd_(std::move(fd)),
        ids_(ids),
        open_(open) {
    ++open_;
  }
  // The folder is done: its files' names are there for the next look.
  ~OpenFolder() {
    if (ids_) ids_->store(path, seen.build());
    --open_;
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int get() const { return fd_.get(); }

  const TreePtr tree;
  const std::string path;      // on disk
  const std::string relative;  // raw bytes: "" for the root, else "a/b"
  const std::string shown;     // as the change list names it: "" for the root, else "/a/b"
  const std::shared_ptr<const git::FolderIds> remembered;  // names from the last look
  const git::IndexFolder indexed;                          // git's index entries of the folder
  git::FolderIdsBuilder seen;                              // names of this look

 private:
  Fd fd_;
  git::StatIdCache* ids_;
  std::atomic<int>& open_;
};
using FolderPtr = std::shared_ptr<OpenFolder>;

// One tracked file present on disk (the names are equal on both sides),
// compared on whichever thread takes it.
// Or a folder the walk will soon enter, made ready ahead.
struct FileJob {
  FolderPtr folder;
  const TreeEntry* entry;  // held by folder->tree
  CommitTreeDiff element;
  FolderReadAhead* ahead = nullptr;
};

void runJob(WorkingFileComparer& comparer, FileJob& job) {
  OpenFolder& folder = *job.folder;
  const TreeEntry& entry = *job.entry;
  std::string shownName = joinTreePath(folder.shown, text::nameText(entry.name));
  std::string path = folder.path + "/" + entry.name;
  CommitTreeDiff element;
  WorkingRead read = comparer.compare(folder.get(), entry.name, path, shownName, entry.ref, folder.remembered.get(),
                                      folder.indexed.empty() ? nullptr : &folder.indexed, folder.seen, element);
  // A file gone or replaced by a folder since the listing is deleted (the new folder is not walked).
  job.element = read == WorkingRead::Content ? std::move(element) : makeDelElement(std::move(shownName), entry.ref);
  job.folder.reset();
}

// Threads that take file jobs as the walk queues them, a batch at a time
// (one wake-up per file would cost more than comparing an unchanged one).
class FileWorkers {
 public:
  using Batch = std::vector<FileJob*>;

  FileWorkers(git::Git& git, std::int32_t contextSize, std::int64_t startNanos, unsigned threads)
      : git_(git), contextSize_(contextSize), startNanos_(startNanos), own_(git, contextSize, startNanos) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // After a failure of the walk: the threads skip what is left and stop.
  ~FileWorkers() {
    failed_ = true;
    stop();
  }

  void push(FileJob* job) {
    if (threads_.empty()) return runJob(own_, *job);
    batch_.push_back(job);
    if (batch_.size() >= kBatch) flush();
  }

  bool parallel() const { return !threads_.empty(); }
  // Queues folders to make ready ahead of every file waiting, one a batch
  // so that the threads share them, the first to be entered first.
  void readAhead(const Batch& folders) {
    if (folders.empty()) return;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) queue_.push_front(Batch{*it});
      wake = idle_ > 0;
    }
    if (wake) ready_.notify_all();
  }

  // Compares queued files on the calling thread until `enough` says so or the queue is empty.
  template <class Enough>
  void help(Enough enough) {
    flush();
    while (!enough()) {
      Batch batch = pop(false);
      if (batch.empty()) return;
      run(own_, batch);
    }
  }

  // Waits for every queued file; rethrows the first failure of any thread.
  void finish() {
    help([] { return false; });
    stop();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  static constexpr size_t kBatch = 64;

  void flush() {
    if (batch_.empty()) return;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(batch_));
      wake = idle_ > 0;  // busy threads look at the queue before they wait
    }
    batch_.clear();
    if (wake) ready_.notify_one();
  }

  Batch pop(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) {
      ++idle_;
      ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      --idle_;
    }
    if (queue_.empty()) return {};
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    return batch;
  }

  void run(WorkingFileComparer& comparer, const Batch& batch) {
    for (FileJob* job : batch) {
      if (job->ahead) {
        if (!failed_.load(std::memory_order_relaxed)) job->ahead->run(git_);
        continue;
      }
      try {
        if (!failed_.load(std::memory_order_relaxed)) runJob(comparer, *job);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        failed_ = true;
      }
      job->folder.reset();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  void work() {
    WorkingFileComparer comparer(git_, contextSize_, startNanos_);
    for (Batch batch = pop(true); !batch.empty(); batch = pop(true)) run(comparer, batch);
  }

  git::Git& git_;
  std::int32_t contextSize_;
  std::int64_t startNanos_;
  WorkingFileComparer own_;  // the walk's thread, when it helps
  std::vector<std::thread> threads_;
  Batch batch_;  // filled by the walk, not yet queued
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Batch> queue_;
  int idle_ = 0;  // threads waiting for a batch
  bool closed_ = false;
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;
};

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
      while (top.j < top.listing.size() && isSkippedEntryName(top.listing[top.j].name)) ++top.j;
      bool treeLeft = top.i < entries.size();
      bool diskLeft = top.j < top.listing.size();
      if (!treeLeft && !diskLeft) {
        stack_.pop_back();
        continue;
      }
      int order = !treeLeft ? 1 : !diskLeft ? -1 : entries.byName(top.i).name.compare(top.listing[top.j].name);
      // Each step may push a frame: `top` is not used past it.
      if (order < 0) {
        deleted(top, entries.byName(top.i++));
      } else if (order > 0) {
        untracked(top, top.listing[top.j++]);
      } else {
        const TreeEntry& entry = entries.byName(top.i++);
        const DiskEntry& disk = top.listing[top.j++];
        tracked(top, entry, disk);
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
    size_t i, j;
    std::shared_ptr<const IgnoreLevel> ignores;  // the folder files in force here
    bool ignored;  // the folder is ignored: so is every untracked entry below it
  };
  // One change in walk order: a ready element, or the file job that will tell.
  struct Slot {
    bool fromJob;
    size_t index;
  };

  // Pushes the frame of a folder; its own ignore file counts unless it is ignored.
  void enter(FolderPtr folder, std::vector<DiskEntry> listing, std::shared_ptr<const IgnoreLevel> ignores,
             bool ignored) {
    if (!ignored && hasEntry(listing, kIgnoreFileName)) {
      if (std::shared_ptr<const IgnoredSet> own = rules_.folderRules(folder->get(), folder->relative)) {
        size_t base = folder->relative.empty() ? 0 : folder->relative.size() + 1;
        ignores = std::make_shared<const IgnoreLevel>(IgnoreLevel{std::move(own), base, std::move(ignores)});
      }
    }
    readAheadFolders(folder, listing);
    stack_.push_back(Frame{std::move(folder), std::move(listing), 0, 0, std::move(ignores), ignored});
  }

  // The folder's tracked folders present on disk, their trees read and
  // their listings made by the threads while this thread lists others (a
  // first look reads every tree).
  void readAheadFolders(const FolderPtr& folder, const std::vector<DiskEntry>& listing) {
    if (!workers_.parallel()) return;
    FileWorkers::Batch ahead;
    for (const TreeEntry& entry : folder->tree->entries) {
      if (git::entryKind(entry.mode) != git::EntryKind::Folder || !hasEntry(listing, entry.name)) continue;
      FolderReadAhead& next =
          aheads_.emplace_back(folder, folder->get(), entry.name, folder->path + "/" + entry.name, entry.ref);
      waiting_[&entry] = &next;
      ahead.push_back(&jobs_.emplace_back(FileJob{nullptr, nullptr, {}, &next}));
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
        return;  // a submodule is its own repository
      case git::EntryKind::Folder:
        return trackedFolder(frame, entry, disk);
      case git::EntryKind::Blob:
        return trackedFile(frame, entry, disk);
    }
  }

  void trackedFolder(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    std::optional<std::vector<DiskEntry>> ahead = listedAhead(entry);
    if (disk.kind != DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    TreePtr tree = git::readTree(git_, entry.ref);
    if (!tree) return;  // unreadable tree: nothing to compare with, shown unchanged
    workers_.help([&] { return openFolders_.load() < kOpenFolderLimit; });
    const OpenFolder& parent = *frame.folder;
    std::string path = parent.path + "/" + disk.name;
    DiskKind now = DiskKind::Folder;
    Fd fd = openFolderAt(parent.get(), disk.name, path, now);
    if (!fd) return replaced(frame, entry, now, disk);
    // A tracked folder is walked even when ignored (its files are tracked), but nothing untracked below it shows.
    bool ignored = ignoredHere(frame, disk.name, true);
    auto folder = std::make_shared<OpenFolder>(std::move(fd), std::move(tree), std::move(path),
                                               joinRelative(parent.relative, disk.name),
                                               joinTreePath(parent.shown, text::nameText(entry.name)),
                                               &git_.statIdCache(), index_.get(), openFolders_);
    std::vector<DiskEntry> listing = ahead ? std::move(*ahead) : listFolderEntries(folder->get(), folder->path);
    enter(std::move(folder), std::move(listing), frame.ignores, ignored);
  }

  void trackedFile(const Frame& frame, const TreeEntry& entry, const DiskEntry& disk) {
    if (disk.kind == DiskKind::Folder) return replaced(frame, entry, disk.kind, disk);
    if (disk.kind == DiskKind::Other) {
      throw FatalError("can't read file " + frame.folder->path + "/" + disk.name + ": not a regular file");
    }
    out_.push_back(Slot{true, jobs_.size()});
    workers_.push(&jobs_.emplace_back(FileJob{frame.folder, &entry, {}, nullptr}));
  }

  git::Git& git_;
  std::string workingCopy_;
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
  return CommitDetail{std::string(workingDirectoryMessage),
                      {overviewOf(*commit)},
                      nullRef(),
                      std::chrono::duration_cast<std::chrono::seconds>(now).count(),
                      0,
                      std::string(emptyAuthorText),
                      std::move(changes)};
}

Result<CommitDetail> revisionVsWorkingDir(git::Git& git, const std::string& workingCopy, const IgnoreRules& rules,
                                          std::int32_t contextSize, std::string_view revision) {
  Result<Ref> base = resolveRevision(git, revision);
  if (!base) return fail(base.error());
  return workingDirDiff(git, workingCopy, rules, contextSize, *base);
}

}  // namespace kelvora::query
