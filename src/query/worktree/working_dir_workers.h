// The working-directory walk's shared pieces: the folders it holds open,
// the jobs it hands out (a tracked file to compare, or a folder to make
// ready ahead) and the threads that take them beside the walk.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "git/index/index_file.h"
#include "git/repository/repository.h"
#include "git/index/stat_id_cache.h"
#include "git/store/tree_cache.h"
#include "query/worktree/folder_read_ahead.h"
#include "query/core/parallel_for.h"
#include "query/core/records.h"
#include "query/paths/working_dir_listing.h"
#include "query/paths/working_file.h"

namespace kelvora::query::working_dir {

using TreePtr = std::shared_ptr<const git::ParsedTree>;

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
    identify();
    ++open_;
  }
  // The folder is done: its files' names are there for the next look.
  ~OpenFolder() {
    if (ids_) ids_->store(path, seen.build());
    if (fd_) --open_;
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int get() const { return fd_.get(); }

  // Lets the descriptor go while the walk is deeper down; no job may hold the folder.
  void park();
  // Opens the parked folder again through the ".." of its open child
  // folder, which must lead back to this very folder.
  void unpark(int child);

  const TreePtr tree;
  const std::string path;      // on disk
  const std::string relative;  // raw bytes: "" for the root, else "a/b"
  const std::string shown;     // as the change list names it: "" for the root, else "/a/b"
  const std::shared_ptr<const git::FolderIds> remembered;  // names from the last look
  const git::IndexFolder indexed;                          // git's index entries of the folder
  git::FolderIdsBuilder seen;                              // names of this look

 private:
  void identify();

  Fd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  git::StatIdCache* ids_;
  std::atomic<int>& open_;
};
using FolderPtr = std::shared_ptr<OpenFolder>;

// One tracked file present on disk (the names are equal on both sides),
// compared on whichever thread takes it; or, with `ahead`, a folder the
// walk will soon enter, made ready ahead.
struct FileJob {
  FolderPtr folder = nullptr;
  const git::TreeEntry* entry = nullptr;  // held by folder->tree
  CommitTreeDiff element = {};
  FolderReadAhead* ahead = nullptr;
};

// Compares the job's file; its element tells what was found.
void runJob(WorkingFileComparer& comparer, FileJob& job);

// Threads that take file jobs as the walk queues them, a batch at a time
// (one wake-up per file would cost more than comparing an unchanged one).
// A queue, not a parallelFor: the walk finds the files while the threads
// compare them and make folders ready ahead of it, and that overlap is
// most of a repeated look's speed.
class FileWorkers {
 public:
  using Batch = std::vector<FileJob*>;

  FileWorkers(git::Git& git, std::int32_t contextSize, std::int64_t startNanos, unsigned threads)
      : git_(git), contextSize_(contextSize), startNanos_(startNanos), own_(git, contextSize, startNanos) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  // After a failure of the walk: the threads skip what is left and stop.
  ~FileWorkers() {
    stop_.stop();
    close();
  }

  void push(FileJob* job) {
    if (threads_.empty()) return runJob(own_, *job);
    batch_.push_back(job);
    if (batch_.size() >= kBatch) flush();
  }

  bool parallel() const { return !threads_.empty(); }
  // Queues folders to make ready ahead of every file waiting, one a batch
  // so that the threads share them, the first to be entered first.
  void readAhead(const Batch& folders);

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

  // Returns once no job is queued or running.
  void drain();

  // Waits for every queued file; rethrows the first failure of any thread.
  void finish() {
    help([] { return false; });
    close();
    stop_.rethrow();
  }

 private:
  static constexpr size_t kBatch = 64;

  void flush();
  Batch pop(bool wait);
  void run(WorkingFileComparer& comparer, const Batch& batch);
  void runBatch(WorkingFileComparer& comparer, const Batch& batch);
  // Lets the threads end once the queue is empty, and waits for them.
  void close();
  void work();

  git::Git& git_;
  std::int32_t contextSize_;
  std::int64_t startNanos_;
  WorkingFileComparer own_;  // the walk's thread, when it helps
  std::vector<std::jthread> threads_;
  Batch batch_;  // filled by the walk, not yet queued
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable drained_;
  std::deque<Batch> queue_;
  int idle_ = 0;     // threads waiting for a batch
  int running_ = 0;  // batches taken and not yet done
  bool closed_ = false;
  WorkStop stop_;  // at the first failure of a file, or when the walk fails
};

}  // namespace kelvora::query::working_dir
