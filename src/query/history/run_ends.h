// The two ends of a sequence met one item at a time, without keeping its
// middle: a walk down a history of a million commits keeps the few that its
// answer shows and counts the rest.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvora::query {

template <class T>
class RunEnds {
 public:
  // Keeps the first `head` items and the last `tail` after them.
  RunEnds(size_t head, size_t tail) : head_(head), tail_(tail) {}

  void add(const T& item) {
    ++count_;
    if (first_.size() < head_) {
      first_.push_back(item);
    } else if (last_.size() < tail_) {
      last_.push_back(item);
    } else if (tail_ > 0) {
      last_[next_] = item;  // over the oldest of the tail
      next_ = (next_ + 1) % tail_;
    }
  }

  size_t count() const { return count_; }
  // The items kept at the head, at most.
  size_t headSize() const { return head_; }
  const std::vector<T>& head() const { return first_; }
  // The last items, in the order they came.
  std::vector<T> tail() const {
    std::vector<T> out;
    out.reserve(last_.size());
    for (size_t i = 0; i < last_.size(); ++i) out.push_back(last_[(next_ + i) % last_.size()]);
    return out;
  }
  // The items neither kept at the head nor at the tail.
  size_t leftOut() const { return count_ - first_.size() - last_.size(); }

 private:
  size_t head_;
  size_t tail_;
  size_t count_ = 0;
  size_t next_ = 0;  // where the tail's oldest item sits, once the tail is full
  std::vector<T> first_;
  std::vector<T> last_;
};

}  // namespace kelvora::query
