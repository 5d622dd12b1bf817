// One-call inflate of a zlib stream whose inflated size is known, for data
// that is in memory whole (pack entries read ahead, read loose files). libdeflate
// does this about twice as fast as zlib's stream interface; the streaming
// readers stay for data it refuses, where they name the fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::git {

// Deflate cannot make more than 1032 bytes of one input byte.
inline constexpr uint64_t kMaxDeflateRatio = 1032;
// The largest size the callers inflate in one call. The buffer is made from
// the claimed size before any byte is seen, so this bounds what a lying
// header can make us allocate; larger objects (rare) go through the stream
// readers, whose buffers grow with the bytes really produced.
inline constexpr uint64_t kMaxWholeInflate = uint64_t{64} << 20;

// The inflated bytes of the zlib stream at the start of `input` when it makes
// exactly `size` bytes with a good checksum, and how many input bytes the
// stream took (bytes after it are not read). Absent for anything else:
// damage, a different size, a size no stream of that input can reach.
struct WholeInflate {
  std::string bytes;
  size_t consumed = 0;
};
std::optional<WholeInflate> inflateWhole(std::string_view input, uint64_t size);

}  // namespace kelvora::git
