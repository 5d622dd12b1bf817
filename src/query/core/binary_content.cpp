/*
 * Looks for a zero byte in one view or in a run of chunks; the isBinaryContent pair applies that
 * scan to the leading probe only.
 */
#include "query/core/binary_content.h"

#include <cstring>

namespace kelvora::query {

bool hasNulByte(std::string_view content) {
  // An empty view may hold a null pointer, which memchr must not get even for length 0.
  return !content.empty() && std::memchr(content.data(), 0, content.size()) != nullptr;
}

bool hasNulByte(std::span<const std::string_view> chunks) {
  for (std::string_view chunk : chunks) {
    if (hasNulByte(chunk)) return true;
  }
  return false;
}

bool isBinaryContent(std::string_view content) {
  return hasNulByte(content.substr(0, static_cast<size_t>(binaryProbeSize)));
}

bool isBinaryContent(std::span<const std::string_view> chunks) {
  // One budget spans all chunks: after a chunk of 5000 bytes, the next is cut to 3192.
  size_t left = static_cast<size_t>(binaryProbeSize);
  for (std::string_view chunk : chunks) {
    if (left == 0) break;
    std::string_view taken = chunk.substr(0, left);
    if (hasNulByte(taken)) return true;
    left -= taken.size();
  }
  return false;
}

}  // namespace kelvora::query
