#include "diff/line_intern.h"

#include <bit>
#include <cstring>

namespace kelvora::diff {

namespace {

constexpr std::uint64_t kEmptySlot = 0;
constexpr std::uint64_t kFingerprintMask = 0xFFFFFFFF00000000ULL;
constexpr std::uint8_t kOnOldSide = 1;
constexpr std::uint8_t kOnNewSide = 2;
constexpr std::uint8_t kOnBothSides = kOnOldSide | kOnNewSide;

void keepShared(const std::vector<std::uint32_t>& ids, const std::vector<std::uint8_t>& sides,
                std::vector<std::uint32_t>& kept, std::vector<std::int32_t>& keptAt) {
  kept.clear();
  keptAt.clear();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (sides[ids[i]] != kOnBothSides) continue;
    kept.push_back(ids[i]);
    keptAt.push_back(static_cast<std::int32_t>(i));
  }
}

// Eight bytes a step with a multiply-xorshift mix; inlined, it is cheaper than
// the library's string hash on short lines. Equal ids are still decided by
// comparing bytes, so the hash only has to spread lines over the table.
std::size_t hashLine(std::string_view line) {
  constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ULL;
  constexpr std::uint64_t kMixA = 0xBF58476D1CE4E5B9ULL;
  constexpr std::uint64_t kMixB = 0x94D049BB133111EBULL;
  const char* p = line.data();
  std::size_t left = line.size();
  std::uint64_t h = kSeed ^ left;
  while (left >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMixA;
    h ^= h >> 29;
    p += 8;
    left -= 8;
  }
  std::uint64_t tail = 0;
  if (left != 0) std::memcpy(&tail, p, left);
  h = (h ^ tail) * kMixB;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

// Open addressing over ids + 1; the table holds at most half its slots.
class Interner {
 public:
  Interner(DiffWorkspace& ws, std::size_t lineCount) : ws_(ws) {
    const std::size_t size = std::bit_ceil(2 * lineCount + 2);
    ws_.slots.assign(size, kEmptySlot);
    mask_ = size - 1;
    ws_.distinct.clear();
    ws_.distinctSides.clear();
    ws_.distinct.reserve(lineCount);
    ws_.distinctSides.reserve(lineCount);
  }

  std::uint32_t idOf(std::string_view line) {
    const std::size_t hash = hashLine(line);
    // A slot holds the upper half of the line's hash beside its id + 1, so a
    // probe touches the line's bytes only when the hashes agree.
    const std::uint64_t fingerprint = static_cast<std::uint64_t>(hash) >> 32 << 32;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t slot = ws_.slots[i];
      if (slot == kEmptySlot) {
        const auto id = static_cast<std::uint32_t>(ws_.distinct.size());
        ws_.slots[i] = fingerprint | (id + 1);
        ws_.distinct.push_back(line);
        ws_.distinctSides.push_back(0);
        return id;
      }
      const auto id = static_cast<std::uint32_t>(slot) - 1;
      if ((slot & kFingerprintMask) == fingerprint && ws_.distinct[id] == line) return id;
    }
  }

 private:
  DiffWorkspace& ws_;
  std::size_t mask_ = 0;
};

}  // namespace

void internLines(std::span<const std::string_view> oldLines, std::span<const std::string_view> newLines,
                 DiffWorkspace& workspace) {
  Interner interner(workspace, oldLines.size() + newLines.size());
  workspace.oldIds.resize(oldLines.size());
  workspace.newIds.resize(newLines.size());
  auto& sides = workspace.distinctSides;
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    const std::uint32_t id = interner.idOf(oldLines[i]);
    workspace.oldIds[i] = id;
    sides[id] |= kOnOldSide;
  }
  for (std::size_t i = 0; i < newLines.size(); ++i) {
    const std::uint32_t id = interner.idOf(newLines[i]);
    workspace.newIds[i] = id;
    sides[id] |= kOnNewSide;
  }
  keepShared(workspace.oldIds, sides, workspace.oldKept, workspace.oldKeptAt);
  keepShared(workspace.newIds, sides, workspace.newKept, workspace.newKeptAt);
}

}  // namespace kelvora::diff
