/*
 * Hands one folder's listing from a helping thread to the walk through a single atomic state.
 * run() and take() race to move it out of kQueued: if take() wins, run() returns at once; if run()
 * wins, take() waits for kDone. listing_ is written before kDone is stored and read after it, so
 * it needs no lock.
 */
#include "query/worktree/folder_read_ahead.h"

#include "git/repository/read_object.h"
#include "text/fatal_error.h"

namespace kelvora::query {

FolderReadAhead::FolderReadAhead(std::shared_ptr<const void> parent, int parentFd, std::string name, std::string path,
                                 std::optional<git::Ref> tree)
    : parent_(std::move(parent)), parentFd_(parentFd), name_(std::move(name)), path_(std::move(path)), tree_(tree) {}

void FolderReadAhead::run(git::Git& git) {
  int expected = kQueued;
  if (!state_.compare_exchange_strong(expected, kRunning)) return;
  try {
    if (tree_) git::readTree(git, *tree_);
    DiskKind kind = DiskKind::Folder;
    Fd fd = openFolderAt(parentFd_, name_, path_, kind);
    if (fd) listing_ = listFolderEntries(fd.get(), path_);
  } catch (const FatalError&) {
    // A folder that cannot be read ahead is read by the look itself, which then fails as it should.
    listing_.reset();
  }
  // Let go before kDone is stored, so this object no longer holds the parent once take() returns.
  parent_.reset();
  state_.store(kDone);
  state_.notify_all();
}

std::optional<std::vector<DiskEntry>> FolderReadAhead::take() {
  int expected = kQueued;
  if (state_.compare_exchange_strong(expected, kTaken)) {
    parent_.reset();
    return std::nullopt;
  }
  while (state_.load() == kRunning) state_.wait(kRunning);
  return std::move(listing_);
}

}  // namespace kelvora::query
