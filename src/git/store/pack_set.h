// The packs of a repository, opened once and shared by every thread. The
// set is an immutable snapshot published atomically, so lookups probe the
// indexes with no lock held; only threads listing the folder wait for each other. It never goes stale: when an object is in
// none of the known packs, the pack folder is listed again, new packs are
// opened and packs whose index has gone (a `git gc` beside us) are dropped.
// An index that cannot be used (bad name, not version 2, truncated, no
// .pack beside it, either of them gone or no regular file) is skipped
// instead of failing every lookup; any other failure to open them fails
// the request that listed the folder. The indexes' pages share one budget.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "git/io/file_reader.h"
#include "git/store/index_pages.h"
#include "git/store/pack_index.h"
#include "git/object/ref.h"

namespace kelvora::git {

// One usable pack: its index and its data file.
struct OpenPack {
  Ref packRef;
  std::shared_ptr<const PackIndex> index;
  FileReader packReader;  // a template: copy it to read entries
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
  std::shared_ptr<IndexPageCache> pages_ = std::make_shared<IndexPageCache>();
  std::mutex refreshing_;                          // one listing at a time
  std::atomic<std::shared_ptr<const PackList>> packs_;  // read without a lock
};

// The first pack of `packs` whose index holds `ref`.
std::optional<PackPosition> findInPacks(const PackList& packs, const Ref& ref);

// The pack `packRef` of the list, if present.
std::shared_ptr<const OpenPack> packByRef(const PackList& packs, const Ref& packRef);

// Opens the pack whose index is pack-<hex>.idx, its index pages kept in
// `pages`; absent when it is unusable (see PackSet).
std::shared_ptr<const OpenPack> openPackIfUsable(std::string_view gitDir, const Ref& packRef,
                                                 const std::shared_ptr<IndexPageCache>& pages);

}  // namespace kelvora::git
