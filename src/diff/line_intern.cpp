#include "diff/line_intern.h"

#include <bit>
#include <functional>

namespace kelvora::diff {

namespace {

constexpr std::uint32_t kEmptySlot = 0;
constexpr std::uint8_t kOnOldSide = 1;
constexpr std::uint8_t kOnNewSide = 2;
constexpr std::uint8_t kOnBothSides = kOnOldSide | kOnNewSide;

void countShared(const std::vector<std::uint32_t>& ids, const std::vector<std::uint8_t>& sides,
                 std::vector<std::int32_t>& shared) {
  shared.resize(ids.size() + 1);
  std::int32_t count = 0;
  shared[0] = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    count += sides[ids[i]] == kOnBothSides ? 1 : 0;
    shared[i + 1] = count;
  }
}

// Open addressing over ids + 1; the table holds at most half its slots.
class Interner {
 public:
  Interner(DiffWorkspace& ws, std::size_t lineCount) : ws_(ws) {
    const std::size_t size = std::bit_ceil(2 * lineCount + 2);
    ws_.slots.assign(size, kEmptySlot);
    mask_ = size - 1;
    ws_.distinct.clear();
    ws_.distinctHashes.clear();
    ws_.distinctSides.clear();
  }

  std::uint32_t idOf(std::string_view line) {
    const std::size_t hash = std::hash<std::string_view>{}(line);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const std::uint32_t slot = ws_.slots[i];
      if (slot == kEmptySlot) {
        const auto id = static_cast<std::uint32_t>(ws_.distinct.size());
        ws_.slots[i] = id + 1;
        ws_.distinct.push_back(line);
        ws_.distinctHashes.push_back(hash);
        ws_.distinctSides.push_back(0);
        return id;
      }
      const std::uint32_t id = slot - 1;
      if (ws_.distinctHashes[id] == hash && ws_.distinct[id] == line) return id;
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
  countShared(workspace.oldIds, sides, workspace.oldShared);
  countShared(workspace.newIds, sides, workspace.newShared);
}

}  // namespace kelvora::diff
