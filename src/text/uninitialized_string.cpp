// This file alone is compiled as C++23 (see CMakeLists.txt), for
// std::string::resize_and_overwrite: C++20 has no way to size a string
// without writing every byte. libstdc++ keeps one std::string layout for
// every -std mode, so the string is an ordinary one to the C++20 callers.
#include "text/uninitialized_string.h"

namespace kelvora::text {

std::string uninitializedString(size_t size) {
  std::string bytes;
  // The size given back is ours, not the one passed in: g++ 12's library
  // passes the grown capacity there when the string leaves its small buffer.
  bytes.resize_and_overwrite(size, [size](char*, size_t) { return size; });
  return bytes;
}

}  // namespace kelvora::text
