// git's commit-graph file of a fixture as bytes, for tests that damage it
// where git never would: where its chunks and rows lie, and its checksum
// made again for damaged content (a file git could have written so).
// Header-only: it hashes with the repository reader's SHA-1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "git/object/ref.h"

namespace kelvora::testing {

// `bytes`, a commit-graph file, with its checksum made again for its content.
inline std::string resealedGraph(std::string bytes) {
  git::Sha1 sha;
  sha.update(std::string_view(bytes).substr(0, bytes.size() - git::kRefBytes));
  bytes.replace(bytes.size() - git::kRefBytes, git::kRefBytes, git::refToBinary(sha.finish()));
  return bytes;
}

class CommitGraphBytes {
 public:
  explicit CommitGraphBytes(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }

  // The big-endian word at `at`.
  uint32_t word(uint64_t at) const {
    uint32_t value = 0;
    for (uint64_t k = 0; k < 4; ++k) value = (value << 8) | uint8_t(bytes.at(at + k));
    return value;
  }
  void setWord(uint64_t at, uint32_t value) {
    for (uint64_t k = 0; k < 4; ++k) bytes.at(at + k) = char(value >> (24 - 8 * k));
  }
  // Where the chunk `id` ("CDAT") begins; 0 when the file has none.
  uint64_t chunk(std::string_view id) const {
    for (size_t i = 0; i < uint8_t(bytes.at(6)); ++i) {
      const size_t entry = 8 + 12 * i;  // id, then a 64-bit offset
      if (bytes.compare(entry, 4, id) == 0) return (uint64_t{word(entry + 4)} << 32) | word(entry + 8);
    }
    return 0;
  }
  uint32_t rows() const { return word(chunk("OIDF") + 255 * 4); }
  // The row of `commit`, which the file lists.
  uint32_t rowOf(const std::string& commitHex) const {
    const std::string name = git::refToBinary(git::refFromHexString(commitHex));
    uint32_t row = 0;
    while (bytes.compare(chunk("OIDL") + uint64_t{row} * git::kRefBytes, git::kRefBytes, name) != 0) ++row;
    return row;
  }
  // Where the first parent of `row` lies.
  uint64_t firstParentAt(uint32_t row) const { return chunk("CDAT") + uint64_t{row} * 36 + git::kRefBytes; }

  void reseal() { bytes = resealedGraph(std::move(bytes)); }
  // Writes the bytes back in place of the file (not in a new file: the
  // same inode, as a rewrite in place leaves it).
  void write() const {
    std::filesystem::permissions(file_, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::string bytes;

 private:
  std::filesystem::path file_;
};

}  // namespace kelvora::testing
