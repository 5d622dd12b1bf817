// Shared helpers of the pack reader tests: fatal error capture, small files
// and zlib streams.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/fixture_repo.h"
#include "text/fatal_error.h"

namespace kelvora::git::packtest {

// The message of the FatalError that `action` throws, or "no error".
inline std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "no error";
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `bytes` as one zlib stream.
inline std::string zlibStream(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION) {
  uLongf length = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(length, '\0');
  int r = compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uLong>(bytes.size()), level);
  EXPECT_EQ(r, Z_OK);
  out.resize(length);
  return out;
}

// The 4 big-endian bytes of `v`.
inline std::string bigEndianWord(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The entry header of a type code and size, as git writes it.
inline std::string entryHeader(int code, uint64_t size) {
  std::string out;
  uint8_t b = static_cast<uint8_t>((code << 4) | (size & 0x0f));
  size >>= 4;
  while (size) {
    out += static_cast<char>(b | 0x80);
    b = size & 0x7f;
    size >>= 7;
  }
  return out + static_cast<char>(b);
}

// Bytes that compress poorly, so streams span several reader chunks.
inline std::string noisyBytes(size_t n, uint32_t seed = 1) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

}  // namespace kelvora::git::packtest
