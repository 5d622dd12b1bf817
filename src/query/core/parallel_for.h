// The one way a request spreads work over threads: a loop over `count`
// independent items, shared by the calling thread and a few helpers. Items
// are handed out in small blocks to whichever thread is free, so a slow item
// holds up no share of the others. A thread is worth starting only for
// `minPerThread` items, and never more than `maxThreads` run, nor more than
// the machine runs at once. The first failure stops every thread from
// taking more and is rethrown on the calling thread once all have ended.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvora::query {

// How the threads of one piece of work stop early: at the first failure,
// which is kept to be rethrown on the thread that waits for them (later ones
// mostly follow from it and are dropped), or when one of them says so.
// parallelFor's, and the working directory's file queue's.
class WorkStop {
 public:
  // Runs fn; a throw stops the work, and the first is kept.
  template <class Fn>
  void guard(const Fn& fn) {
    try {
      fn();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
    }
  }
  // Stops the work without a failure.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // On the waiting thread, once every other has ended: the failure kept, if any, thrown.
  void rethrow() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::mutex mutex_;
  std::exception_ptr failure_;
  std::atomic<bool> stopped_{false};
};

// How many threads, the calling one included, parallelFor runs for `count` items.
inline size_t parallelThreads(size_t count, size_t minPerThread, size_t maxThreads) {
  // Asked once: the C library reads a file of the system for it at each
  // call, which a walk that asks at each of its steps pays thousands of times.
  static const size_t machine = std::max<size_t>(1, std::thread::hardware_concurrency());
  return std::clamp<size_t>(count / std::max<size_t>(minPerThread, 1), 1, std::min(std::max<size_t>(maxThreads, 1), machine));
}

// Calls fn(worker, i) for every i below `count`, worker being the thread's
// number below parallelThreads(...) (0 is the calling thread), so that a
// caller can keep one workspace a thread. An fn that returns bool stops the
// loop by returning false: items not yet begun are skipped, and the result
// is false. Returns true when every item ran.
template <class Fn>
bool parallelFor(size_t count, size_t minPerThread, size_t maxThreads, const Fn& fn) {
  constexpr bool kCanStop = std::is_same_v<std::invoke_result_t<const Fn&, size_t, size_t>, bool>;
  const size_t threads = parallelThreads(count, minPerThread, maxThreads);
  const size_t block = std::clamp<size_t>(minPerThread / 8, 1, 64);
  std::atomic<size_t> next{0};
  WorkStop stop;
  auto work = [&](size_t worker) {
    stop.guard([&] {
      for (size_t from; !stop.stopped() && (from = next.fetch_add(block)) < count;) {
        const size_t to = std::min(count, from + block);
        for (size_t i = from; i < to; ++i) {
          if constexpr (kCanStop) {
            if (!fn(worker, i)) {
              stop.stop();
              break;
            }
          } else {
            fn(worker, i);
          }
        }
      }
    });
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (size_t worker = 1; worker < threads; ++worker) helpers.emplace_back(work, worker);
    work(0);
  }
  stop.rethrow();
  return !stop.stopped();
}

}  // namespace kelvora::query
