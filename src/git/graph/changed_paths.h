// git's changed-path Bloom filters (the BIDX and BDAT chunks of the
// commit-graph file): per commit, a bit array that holds every path the
// commit changed against its first parent, and every folder above one. A
// path whose bits are not all set was certainly not changed, so a walk down
// first parents steps over that commit without reading a tree; all set means
// "maybe", which the trees decide.
//
// A path is hashed with 32-bit murmur3 under two seeds, and the i-th of the
// filter's k bit positions is (h0 + i * h1) mod the filter's bit count, bit
// (position mod 8) of byte (position / 8). git's hash version 1 mishashes
// bytes above 0x7f, version 2 does not; both agree on ASCII, so only ASCII
// paths are looked up and anything else is "maybe".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvora::git {

// murmur3's 32-bit hash of `bytes` under `seed`.
uint32_t murmur3(uint32_t seed, std::string_view bytes);

// The two hashes of one path, computed once for a walk.
struct ChangedPathKey {
  uint32_t h0 = 0;
  uint32_t h1 = 0;
};

// The key of `path` (names joined by "/", no leading or trailing "/");
// absent for a path with a byte above 0x7f.
std::optional<ChangedPathKey> changedPathKey(std::string_view path);

// The keys a walk asks for `path`: its own, then one for each folder above
// it, deepest first. A commit that changed the path changed each of those
// folders too, so a filter that rules out any of them rules out the path,
// and far fewer steps come out "maybe" than by the path's key alone. Empty
// for a path with a byte above 0x7f.
std::vector<ChangedPathKey> changedPathKeys(std::string_view path);

// False when the filter `filter` (k = `hashes` positions per path) certainly
// does not hold `key`; true when it may, and for an empty filter (git wrote
// none for that commit).
bool filterMayHold(std::string_view filter, uint32_t hashes, const ChangedPathKey& key);

}  // namespace kelvora::git
