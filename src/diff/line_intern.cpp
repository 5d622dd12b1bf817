#include "diff/line_intern.h"

#include <bit>
#include <functional>

namespace kelvora::diff {

namespace {

constexpr std::uint32_t kEmptySlot = 0;

// Open addressing over ids + 1; the table holds at most half its slots.
class Interner {
 public:
  Interner(DiffWorkspace& ws, std::size_t lineCount) : ws_(ws) {
    const std::size_t size = std::bit_ceil(2 * lineCount + 2);
    ws_.slots.assign(size, kEmptySlot);
    mask_ = size - 1;
    ws_.distinct.clear();
    ws_.distinctHashes.clear();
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
  for (std::size_t i = 0; i < oldLines.size(); ++i) workspace.oldIds[i] = interner.idOf(oldLines[i]);
  for (std::size_t i = 0; i < newLines.size(); ++i) workspace.newIds[i] = interner.idOf(newLines[i]);
}

}  // namespace kelvora::diff
