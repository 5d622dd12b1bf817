// The writer's output buffer. Writers fill room made ahead of them through a
// raw pointer, without a capacity check per byte. The buffer grows with
// realloc and is never zero-filled, so a multi-megabyte reply touches each
// page of its buffer once; the text is copied into a string at the end.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvora::closure {

class JsonOutput {
 public:
  JsonOutput() = default;
  ~JsonOutput();
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  // The write position, with room for at least `n` bytes after it.
  char* room(std::size_t n) {
    if (capacity_ - used_ < n) grow(n);
    return data_ + used_;
  }
  // Everything up to `end` (a pointer into the last room) is written.
  void advance(const char* end) { used_ = static_cast<std::size_t>(end - data_); }

  void put(char c) {
    *room(1) = c;
    ++used_;
  }
  void append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    used_ += text.size();
  }

  // Appends the first `length` of the `N` bytes at `from`: one fixed-size
  // copy instead of a call for a short text of known bound.
  template <std::size_t N>
  void appendShort(const char* from, std::size_t length) {
    std::memcpy(room(N), from, N);
    used_ += length;
  }

  std::string_view text() const { return {data_, used_}; }
  // Forgets the text and keeps the room, for a caller that writes many texts.
  void clear() { used_ = 0; }

 private:
  void grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kelvora::closure
