// Items that one thread puts in, in order, handed out in runs to the
// threads that work on them as they come: a full run as soon as there is
// one, what there is when the putting thread flushes (where items come
// slowly, a run would otherwise wait for the end and be worked on by one
// thread), and the rest once it closes. The runs are neighbouring items,
// so a thread's work on one item serves the next (the delta bases of
// neighbouring trees); without a flush each run starts at a multiple of
// the run's size.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace kelvora::query {

class RunQueue {
 public:
  explicit RunQueue(size_t run) : run_(run) {}
  // The putting thread has put in `count` items.
  void put(size_t count) {
    ready_.store(count);
    // A wake is a system call: one a run, and only when a thread waits.
    if (count % run_ == 0 && waiting_.load() > 0) wake(false);
  }
  size_t ready() const { return ready_.load(); }
  // Hands out what is there, to any thread waiting.
  void flush() {
    if (waiting_.load() > 0) wake(false);
  }
  // Nothing more comes.
  void close() { wake(true); }
  // The next run, [first, second); empty once none is left.
  std::pair<size_t, size_t> take() {
    std::unique_lock lock(mutex_);
    auto given = [&] { return closed_ || ready_.load() >= next_ + run_ || flushed_ > next_; };
    if (!given()) {
      waiting_.fetch_add(1);
      changed_.wait(lock, given);
      waiting_.fetch_sub(1);
    }
    const size_t from = next_;
    next_ = std::max(from, std::min(from + run_, ready_.load()));
    return {from, next_};
  }

 private:
  void wake(bool closing) {
    std::lock_guard lock(mutex_);
    flushed_ = ready_.load();
    closed_ = closed_ || closing;
    changed_.notify_all();
  }
  // The count and the waiters are sequentially consistent: the putting
  // thread sees a waiter, or the waiter sees the count.
  const size_t run_;
  std::atomic<size_t> ready_{0};
  std::atomic<size_t> waiting_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // under mutex_, as the two below
  size_t flushed_ = 0;  // what a flush handed out
  bool closed_ = false;
};

}  // namespace kelvora::query
