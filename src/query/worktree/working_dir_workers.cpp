/*
 * Compares tracked files with their tree entries on the walk's thread and on worker threads, which
 * share one locked queue of batches. The walk collects jobs in batch_; flush queues them at the
 * back, while readAhead puts folder jobs at the front. pop takes a batch and counts it in
 * running_, and run counts it off when done, which drain waits for. close lets the threads empty
 * the queue before they end.
 */
#include "query/worktree/working_dir_workers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "query/trees/tree_diff_elements.h"
#include "text/fatal_error.h"
#include "text/names.h"

namespace kelvora::query::working_dir {

void OpenFolder::identify() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) throw FatalError("can't list folder " + path + ": " + std::strerror(errno));
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

// The destructor counts down only while a descriptor is held, so a parked folder is not counted
// off twice.
void OpenFolder::park() {
  fd_ = Fd();
  --open_;
}

void OpenFolder::unpark(int child) {
  Fd fd(::openat(child, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw FatalError("can't list folder " + path + ": " + std::strerror(errno));
  struct stat st {};
  // If the child was moved, its ".." names another folder; device and inode expose that. fd_ and
  // the count change only after this check, so a failure leaves the folder parked.
  if (::fstat(fd.get(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) {
    throw FatalError("folder moved while it was compared: " + path);
  }
  fd_ = std::move(fd);
  ++open_;
}

void runJob(WorkingFileComparer& comparer, FileJob& job) {
  OpenFolder& folder = *job.folder;
  const git::TreeEntry& entry = *job.entry;
  std::string path = folder.path + "/" + entry.name;
  CommitTreeDiff element;
  // Most files are unchanged and leave the change list: only a change gets its name.
  WorkingRead read = comparer.compare(folder.get(), entry.name, path, std::string(), entry.ref,
                                      folder.remembered.get(), folder.indexed.empty() ? nullptr : &folder.indexed,
                                      folder.seen, element);
  auto shownName = [&] { return joinTreePath(folder.shown, text::nameText(entry.name)); };
  if (read == WorkingRead::Content) {
    if (isFileChange(element)) element.name = shownName();
    job.element = std::move(element);
  } else {
    // A file gone or replaced by a folder since the listing is deleted (the new folder is not walked).
    job.element = makeDelElement(shownName(), entry.ref);
  }
  // The entry lives in the folder's tree, so neither may be used after this. Dropping the last
  // reference runs the folder's destructor, which stores its names.
  job.folder.reset();
}

void FileWorkers::readAhead(const Batch& folders) {
  if (folders.empty()) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Pushing to the front reverses the order, hence the backward loop: A, B, C go in as C, B, A
    // and come out as A, B, C.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) queue_.push_front(Batch{*it});
    wake = idle_ > 0;
  }
  if (wake) ready_.notify_all();
}

void FileWorkers::flush() {
  if (batch_.empty()) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(batch_));
    wake = idle_ > 0;  // busy threads look at the queue before they wait
  }
  // A moved-from vector has no promised contents; clearing makes it ready for the next jobs.
  batch_.clear();
  if (wake) ready_.notify_one();
}

FileWorkers::Batch FileWorkers::pop(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) {
    ++idle_;
    ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    --idle_;
  }
  if (queue_.empty()) return {};
  Batch batch = std::move(queue_.front());
  queue_.pop_front();
  // Counted under the lock that removed the batch, so drain cannot see it as neither queued nor
  // running.
  ++running_;
  return batch;
}

void FileWorkers::drain() {
  help([] { return false; });
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [&] { return running_ == 0 && queue_.empty(); });
}

void FileWorkers::run(WorkingFileComparer& comparer, const Batch& batch) {
  runBatch(comparer, batch);
  std::lock_guard lock(mutex_);
  if (--running_ == 0) drained_.notify_all();
}

void FileWorkers::runBatch(WorkingFileComparer& comparer, const Batch& batch) {
  for (FileJob* job : batch) {
    if (job->ahead) {
      if (!stop_.stopped()) job->ahead->run(git_);
      continue;
    }
    if (!stop_.stopped()) stop_.guard([&] { runJob(comparer, *job); });
    // Covers jobs that were skipped or failed before runJob released the folder.
    job->folder.reset();
  }
}

void FileWorkers::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  threads_.clear();  // joins them
}

void FileWorkers::work() {
  WorkingFileComparer comparer(git_, contextSize_, startNanos_);
  // Queued batches hold at least one job, so an empty one means closed and used up.
  for (Batch batch = pop(true); !batch.empty(); batch = pop(true)) run(comparer, batch);
}

}  // namespace kelvora::query::working_dir
