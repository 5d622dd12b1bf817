// The packs of a repository, opened once and shared by every thread. The
// set is an immutable snapshot published atomically, so lookups probe the
// indexes with no lock held; only threads listing the folder wait for each other. It never goes stale: when an object is in
// none of the known packs, the pack folder is listed again, new packs are
// opened and packs whose index has gone (a `git gc` beside us) are dropped.
// An index that cannot be used (bad name, not version 2, truncated, no
// .pack beside it, either of them no regular file) is skipped instead of
// failing every lookup.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "git/io/file_reader.h"
#include "git/store/pack_index.h"
#include "git/object/ref.h"

namespace kelvora::git {

// One usable pack: its index (header read once, the file held in memory) and its data file.
struct OpenPack {
  Ref packRef;
  IndexHeader header;
  FileReader indexReader;  // used only through const lookups, never moved
  FileReader packReader;   // a template: copy it to read entries
};

using PackList = std::vector<std::shared_ptr<const OpenPack>>;

// A pack and the offset of one of its entries.
struct PackPosition {
  std::shared_ptr<const OpenPack> pack;
  uint64_t offset = 0;
  // The entry's CRC-32 as the index stores it, when the index gave the offset.
  std::optional<uint32_t> crc;
};

class PackSet {
 public:
  // The packs as last listed (listing the folder on first use).
  std::shared_ptr<const PackList> current(std::string_view gitDir);
  // Lists the pack folder again: keeps the packs still there, opens new
  // ones, drops vanished ones. A missing pack folder means no packs.
  // Throws FatalError when the folder exists but cannot be listed.
  std::shared_ptr<const PackList> refresh(std::string_view gitDir);

 private:
  std::mutex refreshing_;                          // one listing at a time
  std::atomic<std::shared_ptr<const PackList>> packs_;  // read without a lock
};

// The first pack of `packs` whose index holds `ref`.
std::optional<PackPosition> findInPacks(const PackList& packs, const Ref& ref);

// The pack `packRef` of the list, if present.
std::shared_ptr<const OpenPack> packByRef(const PackList& packs, const Ref& packRef);

// The header of an index file, absent when the index is unusable (not
// version 2, or shorter than its fan-out says); what openPackIfUsable checks.
std::optional<IndexHeader> usableIndexHeader(FileReader& index);

// Opens the pack whose index is pack-<hex>.idx; absent when it is unusable.
std::shared_ptr<const OpenPack> openPackIfUsable(std::string_view gitDir, const Ref& packRef);

}  // namespace kelvora::git
