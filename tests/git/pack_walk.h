// An object-by-object walk of a real pack that resolves its deltas, as the
// repository layer does in the program itself, for checks against git.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "git/layout/git_paths.h"
#include "git/store/delta_model.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_file.h"
#include "git/store/pack_index.h"
#include "git/object/ref.h"
#include "text/fatal_error.h"

namespace kelvora::git::packtest {

// The index of `pack`, its pages kept in a cache of its own with `budget`.
inline std::shared_ptr<const PackIndex> openIndexOfPack(const std::string& gitDir, const Ref& pack,
                                                        uint64_t budget = kIndexPageBudget) {
  OpenedFile opened = SharedFile::openIfRegular(packIndexPath(gitDir, pack));
  if (opened.failure) throw FatalError("no index for the pack");
  return PackIndex::open(std::move(opened.file), std::make_shared<IndexPageCache>(budget), opened.stamp);
}

// One entry of a pack with its delta chain resolved.
struct ResolvedEntry {
  PackedObjectInfo info;
  std::string body;   // as stored: the delta itself for delta entries
  ObjectType type{};  // of the rebuilt object
  std::string data;   // the rebuilt object
  int depth = 0;      // delta levels above the base
  Ref name;
};

// What a walk saw, for checks of a fixture's shape.
struct PackWalk {
  std::vector<ResolvedEntry> entries;  // in file order
  int offsetDeltas = 0;
  int refDeltas = 0;
  int forwardRefDeltas = 0;  // reference deltas whose base comes later in the file
  int maxDepth = 0;
  uint64_t maxCopyOffset = 0;
};

// Walks every entry of a pack with packForEachEntry and rebuilds each object
// with deltaRead/deltaApply, bases found by offset or through the pack's own index.
inline PackWalk walkPack(const std::string& gitDir, const Ref& pack) {
  PackWalk walk;
  std::map<uint64_t, size_t> byOffset;
  packForEachEntry(gitDir, pack, packReadHeader(gitDir, pack), [&](const PackedObjectInfo& info, const std::string& body) {
    byOffset[info.poiOffset] = walk.entries.size();
    ResolvedEntry entry;
    entry.info = info;
    entry.body = body;
    walk.entries.push_back(std::move(entry));
  });
  std::shared_ptr<const PackIndex> index = openIndexOfPack(gitDir, pack);
  auto baseOf = [&](const ResolvedEntry& entry) -> size_t {
    uint64_t offset;
    if (const auto* ofs = std::get_if<PtrOfs>(&*entry.info.poiExtra)) {
      offset = entry.info.poiOffset - ofs->distance;
    } else {
      auto found = index->lookup(std::get<PtrRef>(*entry.info.poiExtra).ref);
      EXPECT_TRUE(found.has_value());
      offset = found ? found->offset : 0;
    }
    EXPECT_TRUE(byOffset.count(offset)) << "no entry at base offset " << offset;
    return byOffset.at(offset);
  };
  std::vector<bool> done(walk.entries.size(), false);
  for (size_t i = 0; i < walk.entries.size(); ++i) {
    // Climb to a resolved entry or a whole object, then rebuild downwards: a loop, not recursion.
    std::vector<size_t> chain;
    size_t at = i;
    while (!done[at] && walk.entries[at].info.poiExtra) {
      chain.push_back(at);
      at = baseOf(walk.entries[at]);
      if (chain.size() > walk.entries.size()) throw FatalError("delta cycle in test pack");
    }
    if (!done[at]) {
      walk.entries[at].type = walk.entries[at].info.poiType;
      walk.entries[at].data = walk.entries[at].body;
      done[at] = true;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      ResolvedEntry& entry = walk.entries[*it];
      const ResolvedEntry& base = walk.entries[at];
      std::optional<Delta> delta = deltaRead(entry.body);
      EXPECT_TRUE(delta.has_value());
      for (const DeltaCommand& command : delta->commands) {
        if (const auto* src = std::get_if<DeltaSrc>(&command)) walk.maxCopyOffset = std::max(walk.maxCopyOffset, src->offset);
      }
      entry.data = deltaApply(base.data, *delta);
      entry.type = base.type;
      entry.depth = base.depth + 1;
      done[*it] = true;
      at = *it;
    }
  }
  for (ResolvedEntry& entry : walk.entries) {
    std::string word(objectTypeWord(entry.type).value_or("?"));
    entry.name = refSha1(word + " " + std::to_string(entry.data.size()) + std::string(1, '\0') + entry.data);
    walk.maxDepth = std::max(walk.maxDepth, entry.depth);
    if (!entry.info.poiExtra) continue;
    if (std::holds_alternative<PtrOfs>(*entry.info.poiExtra)) {
      ++walk.offsetDeltas;
    } else {
      ++walk.refDeltas;
      uint64_t base = index->lookup(std::get<PtrRef>(*entry.info.poiExtra).ref).value_or(PackIndexEntry{}).offset;
      if (base > entry.info.poiOffset) ++walk.forwardRefDeltas;
    }
  }
  return walk;
}

}  // namespace kelvora::git::packtest
