/*
 * Hashes a path and its parent folders into keys, and tests a key against a commit's filter. A key
 * is two murmur3 hashes of the same text, from which filterMayHold derives as many bit positions
 * as the filter uses.
 */
#include "git/graph/changed_paths.h"

#include <bit>

namespace kelvora::git {
namespace {

constexpr uint32_t kSeed0 = 0x293ae76f;
constexpr uint32_t kSeed1 = 0x7e646e2c;
constexpr uint32_t kC1 = 0xcc9e2d51;
constexpr uint32_t kC2 = 0x1b873593;
constexpr uint32_t kMixAdd = 0xe6546b64;
constexpr uint32_t kFinal1 = 0x85ebca6b;
constexpr uint32_t kFinal2 = 0xc2b2ae35;
constexpr unsigned kBitsPerByte = 8;

uint32_t scramble(uint32_t k) { return std::rotl(k * kC1, 15) * kC2; }

}  // namespace

uint32_t murmur3(uint32_t seed, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t blocks = bytes.size() / 4;
  uint32_t h = seed;
  for (size_t i = 0; i < blocks; ++i, p += 4) {
    // Assembled byte by byte, lowest first, so the hash is the same on any host byte order.
    const uint32_t k = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    h = std::rotl(h ^ scramble(k), 13) * 5 + kMixAdd;
  }
  uint32_t tail = 0;
  switch (bytes.size() & 3) {
    case 3: tail ^= uint32_t{p[2]} << 16; [[fallthrough]];
    case 2: tail ^= uint32_t{p[1]} << 8; [[fallthrough]];
    // p now points past the whole blocks: 7 bytes leave p[0] to p[2], and the cases fall through
    // from the highest.
    case 1: tail ^= p[0]; h ^= scramble(tail);
  }
  h ^= static_cast<uint32_t>(bytes.size());
  h ^= h >> 16;
  h *= kFinal1;
  h ^= h >> 13;
  h *= kFinal2;
  h ^= h >> 16;
  return h;
}

std::optional<ChangedPathKey> changedPathKey(std::string_view path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) > 0x7f) return std::nullopt;
  }
  return ChangedPathKey{murmur3(kSeed0, path), murmur3(kSeed1, path)};
}

std::vector<ChangedPathKey> changedPathKeys(std::string_view path) {
  std::vector<ChangedPathKey> keys;
  // For "a/b/c" end goes 5, 3, 1 and then npos, giving "a/b/c", "a/b" and "a". An empty path gives
  // no keys.
  for (size_t end = path.size(); end != 0 && end != std::string_view::npos; end = path.rfind('/', end - 1)) {
    std::optional<ChangedPathKey> key = changedPathKey(path.substr(0, end));
    if (!key) return {};
    keys.push_back(*key);
  }
  return keys;
}

bool filterMayHold(std::string_view filter, uint32_t hashes, const ChangedPathKey& key) {
  const uint64_t bits = uint64_t{filter.size()} * kBitsPerByte;
  if (bits == 0) return true;
  for (uint32_t i = 0; i < hashes; ++i) {
    // The sum must wrap at 32 bits before the modulo: with h0 = 0xffffffff, h1 = 2, i = 1 and 80
    // bits the position is 1, not 17.
    const uint64_t position = uint32_t(key.h0 + i * key.h1) % bits;
    if (!(static_cast<unsigned char>(filter[position / kBitsPerByte]) & (1u << (position % kBitsPerByte)))) {
      return false;
    }
  }
  return true;
}

}  // namespace kelvora::git
