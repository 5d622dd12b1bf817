// Fixed-width fields of the pack and pack index formats: unsigned integers
// stored most significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/fatal_error.h"

namespace kelvora::git {

namespace big_endian_detail {
// The indexing failure of the byte layer: `index` is the first missing position.
[[noreturn]] inline void indexTooLarge(size_t index, size_t length) {
  throw FatalError("bytes.index: index too large: " + std::to_string(index) +
                   ", length = " + std::to_string(length));
}

template <typename Word>
Word readBigEndian(std::string_view bytes) {
  Word value = 0;
  for (size_t i = 0; i < sizeof(Word); ++i) {
    if (i >= bytes.size()) indexTooLarge(i, bytes.size());
    value = static_cast<Word>(value << 8) | static_cast<uint8_t>(bytes[i]);
  }
  return value;
}
}  // namespace big_endian_detail

// The unsigned value of bytes 0-3 (the rest is ignored); throws FatalError
// "bytes.index: index too large: <n>, length = <n>" when fewer than 4 bytes are given.
inline uint32_t readBigEndian32(std::string_view bytes) {
  return big_endian_detail::readBigEndian<uint32_t>(bytes);
}

// The unsigned value of bytes 0-7 (the index's large-offset table); fails as readBigEndian32.
inline uint64_t readBigEndian64(std::string_view bytes) {
  return big_endian_detail::readBigEndian<uint64_t>(bytes);
}

}  // namespace kelvora::git
