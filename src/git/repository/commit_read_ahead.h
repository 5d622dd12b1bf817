// Commits read ahead of a walk down first parents, where no commit-graph
// serves. Each step of such a walk inflates the next commit before it knows
// the one after, so it cannot be spread over threads; but a pack stores a
// history's commits one after another, newest first, so the entries after a
// commit's own are mostly the commits the walk meets next, and those can be
// read on several threads at once: each takes the next span of the pack and
// reads the commits from the first entry in it. Each commit's tree and first
// parent go to the repository's link table, where the walk's own reads
// (CommitReader::readFirstParentLinks) find them.
//
// An entry goes in only when it is what a read of its commit would read: its
// name (the hash of the bytes read) is not stored loose, and the first pack
// whose index holds it gives this entry's offset and CRC. So the table
// answers as the read would have, and an entry found at a wrong place in the
// pack (a span begins between entries) goes nowhere. Deltas are stepped
// over; a span ends at its first other entry that is no commit (the trees
// and blobs after the commits), and once one holds no commit, none is read
// further.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "git/graph/shallow.h"
#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/store/pack_set.h"

namespace kelvora::git {

// Bytes of the pack one thread takes at a time: a few hundred commits.
inline constexpr uint64_t kReadAheadSpan = 64 * 1024;

class CommitReadAhead {
 public:
  // Reads ahead from the entry of `commit`, when a pack holds it; nothing otherwise.
  CommitReadAhead(Git& git, const Ref& commit);

  // Reads the commits of spans no thread has taken yet, until `budget`
  // (shared by the threads) is spent, `stop` is set or no span is left.
  // Any number of threads may call it at once.
  void read(std::atomic<int64_t>& budget, const std::atomic<bool>& stop);

 private:
  // What reading the entry at an offset gave.
  struct Entry {
    uint64_t end = 0;       // where the next entry begins
    bool placed = false;    // the index puts its commit's name at this offset
  };
  // The entry at `offset` when it is a whole commit (its links put in the
  // table when placed) or a delta; absent for anything else.
  std::optional<Entry> readEntry(FileReader& reader, uint64_t offset) const;
  // The first entry of [from, to) that is a placed commit, and its end.
  std::optional<Entry> firstIn(FileReader& reader, uint64_t from, uint64_t to) const;

  Git& git_;
  std::shared_ptr<const OpenPack> pack_;
  std::shared_ptr<const ShallowCommits> shallow_;
  uint64_t start_ = 0;
  std::atomic<uint64_t> nextSpan_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace kelvora::git
