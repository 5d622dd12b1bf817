// A tracked folder the walk will soon enter, made ready by another thread
// while the walk lists other folders: its tree read into the repository's
// cache and its listing taken. Whichever thread comes first does the work;
// the walk never waits for work that has not begun, and a read ahead that
// fails leaves the walk to do it itself (and meet the failure there).
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "query/paths/working_dir_listing.h"

namespace kelvora::query {

class FolderReadAhead {
 public:
  // `parent` keeps the descriptor `parentFd` of the folder holding `name`
  // open until the work is done; `tree`: the tree to read, if any.
  FolderReadAhead(std::shared_ptr<const void> parent, int parentFd, std::string name, std::string path,
                  std::optional<git::Ref> tree);

  // On a helping thread: reads the tree and lists the folder, unless the walk took it first.
  void run(git::Git& git);
  // On the walk's thread: the listing, once the helping thread has made it;
  // absent when the walk must list the folder itself.
  std::optional<std::vector<DiskEntry>> take();

 private:
  enum State : int { kQueued, kRunning, kDone, kTaken };
  std::atomic<int> state_{kQueued};
  std::shared_ptr<const void> parent_;
  int parentFd_;
  std::string name_, path_;
  std::optional<git::Ref> tree_;
  std::optional<std::vector<DiskEntry>> listing_;
};

}  // namespace kelvora::query
