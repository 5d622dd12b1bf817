// The C library's allocator, set up for object reading. Objects of hundreds
// of kilobytes to megabytes are built and dropped all the time; with glibc's
// adaptive defaults their memory goes back to the kernel (unmapped, or
// trimmed off the heap) and every new buffer faults its pages in afresh,
// which costs more than the copying that fills them.
//
// A server pays for that with its size: every connection thread allocates in
// one of glibc's arenas, and each arena keeps what it freed, so the freed
// memory of a busy hour stays resident long after. `AllocatorTrim` gives it
// back between requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvora::git {

// Keeps buffers up to 32 MiB on the heap and up to 256 MiB of freed heap
// memory for reuse. Process-wide; takes effect once, however often called.
void tuneAllocatorForObjects();

// For a server: at most kServerArenas arenas, whatever the number of
// connection threads. Each arena holds on to the freed memory of the threads
// that share it, so its count multiplies what a busy server keeps between
// trims; a browser keeps a few connections busy at once, and a few arenas
// serve them without waiting. Call before the first connection thread.
inline constexpr int kServerArenas = 4;
void tuneAllocatorForServer();

// Returns the free memory of every arena to the system (malloc_trim) once no
// request has run for `idle`, and under a load that never pauses at most
// every `busy`, so that resident size follows what requests hold rather
// than what they once held. A request's own buffers are reused while it
// runs, which is what the tuning above is for.
class AllocatorTrim {
 public:
  explicit AllocatorTrim(std::chrono::milliseconds idle = std::chrono::milliseconds(500),
                         std::chrono::milliseconds busy = std::chrono::milliseconds(500));
  ~AllocatorTrim();
  AllocatorTrim(const AllocatorTrim&) = delete;
  AllocatorTrim& operator=(const AllocatorTrim&) = delete;

  // Marks one request running for its lifetime.
  class Request {
   public:
    explicit Request(AllocatorTrim& trim);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

   private:
    AllocatorTrim& trim_;
  };

  // How many trims have run (for tests).
  int trims() const;

 private:
  void run();

  const std::chrono::milliseconds idle_;
  const std::chrono::milliseconds busy_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int running_ = 0;
  bool usedSinceTrim_ = false;
  bool stopping_ = false;
  int trims_ = 0;
  std::chrono::steady_clock::time_point lastEnd_;
  std::chrono::steady_clock::time_point lastTrim_;
  std::thread thread_;
};

}  // namespace kelvora::git
