// A file's bytes read into memory a page at a time, each page when it is
// first asked for and never again, then kept for the life of the object.
//
// For a large file of which a request may need a few pages, or all of them:
// opening costs nothing, and reading the whole through it costs one copy
// into memory that nothing touched before. The pages are read with pread
// into one block of anonymous memory, never mapped from the file, so a file
// cut short under the program only reads short (the missing bytes are
// zeros and whole() turns false) where a mapped page past its new end
// would kill the process. A page once read keeps its bytes: whatever
// checked them (a checksum over every page) checked what every later
// reader sees, even when the file is rewritten in place meanwhile.
//
// Safe to use from any number of threads: a page is read by the first
// thread that asks for it, and the others that ask meanwhile wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "git/io/file_reader.h"

namespace kelvora::git {

// Bytes read per page: a cold lookup reads one, and a reader that asks for
// many reads runs of them with one pread.
inline constexpr uint64_t kLazyFilePage = 16 * 1024;

class LazyFile {
 public:
  // The bytes of `file` as far as its size when opened, none read yet.
  explicit LazyFile(std::shared_ptr<const SharedFile> file);
  // `bytes`, all of them held at once (tests and data in memory).
  explicit LazyFile(std::string_view bytes);
  ~LazyFile();
  LazyFile(const LazyFile&) = delete;
  LazyFile& operator=(const LazyFile&) = delete;

  uint64_t size() const { return size_; }
  // The `n` bytes at `offset` (offset + n <= size()), read first where they
  // have not been. Never throws: a read that fails or ends early leaves
  // zeros and turns whole() false.
  const char* at(uint64_t offset, uint64_t n) const {
    if (n == 0) return block_ + offset;
    const uint64_t first = offset / kLazyFilePage;
    if (first != (offset + n - 1) / kLazyFilePage || states_[first].load(std::memory_order_acquire) != kRead) {
      read(first, (offset + n - 1) / kLazyFilePage);
    }
    return block_ + offset;
  }
  std::string_view view(uint64_t offset, uint64_t n) const { return std::string_view(at(offset, n), n); }
  // Asks the processor to load the byte at `offset` (offset < size()), read or not.
  void prefetch(uint64_t offset) const { __builtin_prefetch(block_ + offset); }
  // False once a read found the file shorter than when it was opened, or failed.
  bool whole() const { return whole_.load(std::memory_order_acquire); }

 private:
  enum : uint8_t { kUnread, kReading, kRead };
  // Reads the pages first..last that no thread has read or is reading, and
  // waits for those that another is reading.
  void read(uint64_t first, uint64_t last) const;
  void readRun(uint64_t first, uint64_t end) const;

  std::shared_ptr<const SharedFile> file_;
  uint64_t size_ = 0;
  char* block_ = nullptr;
  size_t mapped_ = 0;     // the anonymous mapping the block lies in
  char* mapping_ = nullptr;
  std::unique_ptr<std::atomic<uint8_t>[]> states_;  // one per page
  mutable std::atomic<bool> whole_{true};
};

}  // namespace kelvora::git
