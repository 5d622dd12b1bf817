#include "closure/json_output.h"

#include <cstdlib>
#include <new>

namespace kelvora::closure {

JsonOutput::~JsonOutput() { std::free(data_); }

void JsonOutput::grow(std::size_t n) {
  constexpr std::size_t kFirstRoom = 4096;
  std::size_t capacity = capacity_ < kFirstRoom ? kFirstRoom : 2 * capacity_;
  if (capacity < used_ + n) capacity = used_ + n;
  // realloc moves large blocks by remapping their pages, not by copying them.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
}

}  // namespace kelvora::closure
