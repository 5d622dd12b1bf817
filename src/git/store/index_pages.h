// The pages of pack index files that lookups have read, kept within one
// byte budget for all the indexes of a repository.
//
// An index is read a page at a time with pread, never mapped and never read
// whole: a lookup touches three or four pages (a few names of its fan-out
// bucket, its CRC word, its offset word), so a process that looks up a few
// objects costs a few pages, whatever the size of the pack, and a file cut
// short under the program fails the lookups that reach past the cut
// instead of killing the process.
//
// Each open index has one table of page slots, read without a lock: a page
// found there is a shared immutable block, held by the reader for as long as
// it looks at it, so eviction never frees bytes in use. Misses read the page
// outside any lock; only placing it in the table and evicting others to keep
// the budget take the cache's lock. Eviction is a clock over the resident
// pages: a page touched since the hand last passed it gets another round.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "git/io/file_reader.h"
#include "git/io/file_system.h"

namespace kelvora::git {

// Bytes read per page: the system's page, so a cold page costs one read.
inline constexpr uint64_t kIndexPageSize = 4096;
// What the pages of all the indexes of a repository may hold at once. A
// walk down a long history looks up names all over its pack's index (a
// million commits: a 130 MB index); held to half of that, about half
// its lookups still find their pages, and a repository of git's own size
// (a 20 MB index) keeps every page it touches.
inline constexpr uint64_t kIndexPageBudget = uint64_t{64} << 20;

// One page of an index file: its bytes (shorter than a page only at the end of the file).
struct IndexPage {
  // Held in the page itself, so that a page is one allocation.
  std::array<char, kIndexPageSize> data;
  uint32_t length = 0;
  std::string_view bytes() const { return std::string_view(data.data(), length); }
  // Set by every reader that finds the page; the clock hand clears it.
  mutable std::atomic<bool> touched{false};
};

class IndexPageCache;

// The pages of one open index file. Made by IndexPageCache::table.
class IndexPageTable {
 public:
  IndexPageTable(std::shared_ptr<const SharedFile> file, std::shared_ptr<IndexPageCache> cache, FileStamp stamp);
  ~IndexPageTable();
  IndexPageTable(const IndexPageTable&) = delete;
  IndexPageTable& operator=(const IndexPageTable&) = delete;

  // The size of the file when it was opened.
  uint64_t size() const { return file_->size(); }
  // Page `number` (below pageCount()), read from the file when it is not held.
  // Throws FatalError "unexpected end of file" when the file has been cut
  // short, "pack index changed since it was opened: <path>" when it was
  // rewritten in place, and the read's own error when the system fails it.
  std::shared_ptr<const IndexPage> page(uint64_t number) const;
  uint64_t pageCount() const { return (size() + kIndexPageSize - 1) / kIndexPageSize; }

 private:
  friend class IndexPageCache;
  std::shared_ptr<const IndexPage> read(uint64_t number) const;
  std::shared_ptr<const SharedFile> file_;
  std::shared_ptr<IndexPageCache> cache_;
  FileStamp stamp_;  // of the file when opened (zero for bytes in memory)
  std::unique_ptr<std::atomic<std::shared_ptr<const IndexPage>>[]> slots_;
};

// The budget and the clock shared by the page tables of a repository's indexes.
class IndexPageCache : public std::enable_shared_from_this<IndexPageCache> {
 public:
  explicit IndexPageCache(uint64_t budget = kIndexPageBudget) : budget_(budget) {}
  // A page table for `file`, whose stamp when opened was `stamp`.
  std::shared_ptr<IndexPageTable> table(std::shared_ptr<const SharedFile> file, FileStamp stamp = {});
  // Bytes of the pages held now.
  uint64_t bytes() const;

 private:
  friend class IndexPageTable;
  // Puts `page` in slot `number` of `table` unless another thread did first,
  // evicting pages past the budget; gives the page the slot holds.
  std::shared_ptr<const IndexPage> place(const IndexPageTable& table, uint64_t number,
                                         std::shared_ptr<const IndexPage> page);
  // A page placed in a table. A table takes its pages off the clock as it
  // goes (release), so the table of every page on the clock is alive.
  struct Resident {
    const IndexPageTable* table = nullptr;
    uint64_t number = 0;
  };
  // Takes the pages of `table` off the clock and the budget as it goes.
  void release(const IndexPageTable& table);
  const uint64_t budget_;
  mutable std::mutex lock_;
  std::deque<Resident> clock_;  // front: where the hand is
  uint64_t held_ = 0;
};

}  // namespace kelvora::git
