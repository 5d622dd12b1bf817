// The packs of a repository, opened once and shared by every thread. The
// set is an immutable snapshot published atomically, so lookups probe the
// indexes with no lock held; only threads listing the folder wait for each
// other.
//
// It follows the folder as git changes it beside the running program: the
// folder is listed again when an object is in none of the known packs, when
// a read from a pack failed, and when a look at the folder (at most once
// per kPackFolderLookAge) finds it changed. A listing opens new packs,
// drops packs whose index has gone (a `git gc` beside us) and opens again
// those whose files on disk are no longer the ones held open (renamed over,
// cut short, rewritten). A pack dropped stays open for as long as a reader
// holds it, so a request that found an object there reads it to its end.
//
// An index that cannot be used (bad name, not version 2, truncated, no
// .pack beside it, either of them gone or no regular file) is skipped
// instead of failing every lookup; any other failure to open them fails
// the request that listed the folder. The indexes' pages share one budget.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/io/file_reader.h"
#include "git/store/index_pages.h"
#include "git/store/pack_index.h"
#include "git/object/ref.h"

namespace kelvora::git {

// How old the set may be before a lookup looks at the pack folder's stamp
// (one stat): a gc that only replaced packs is then followed within this
// time, even by lookups that all hit (the old packs' files, deleted, are
// let go of). Lookups that miss never wait for it.
inline constexpr std::chrono::milliseconds kPackFolderLookAge{1000};

// One usable pack: its index and its data file.
struct OpenPack {
  Ref packRef;       // the hex digits its files are named by
  std::string stem;  // their name without .idx or .pack ("pack-<hex>", "loose-<hex>")
  std::shared_ptr<const PackIndex> index;
  FileReader packReader;  // a template: copy it to read entries
  FileStamp packStamp;    // of the data file when opened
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
  // The packs as last listed (listing the folder on first use, and again
  // when the folder changed since a listing older than kPackFolderLookAge).
  std::shared_ptr<const PackList> current(std::string_view gitDir);
  // Lists the pack folder again: keeps the packs still there as they were
  // opened, opens new ones and those whose files changed, drops vanished
  // ones. A missing pack folder means no packs. Throws FatalError when the
  // folder exists but cannot be listed.
  std::shared_ptr<const PackList> refresh(std::string_view gitDir);
  // After a read from `before` failed: the packs listed again when that
  // changed them (a pack gone, added, or its files no longer the ones held
  // open), null when the set on disk is the one that failed.
  std::shared_ptr<const PackList> refreshIfStale(std::string_view gitDir, const PackList& before);

 private:
  // Lists the folder (under refreshing_); looks at the files of the packs
  // kept when `lookAtFiles` or the folder's stamp moved.
  std::shared_ptr<const PackList> relist(std::string_view gitDir, bool lookAtFiles = false);
  void lookAtFolder(std::string_view gitDir);

  std::shared_ptr<IndexPageCache> pages_ = std::make_shared<IndexPageCache>();
  std::mutex refreshing_;                               // one listing at a time
  std::atomic<std::shared_ptr<const PackList>> packs_;  // read without a lock
  // Steady-clock nanoseconds of the last listing or look at the folder, and
  // the folder's stamp then (under refreshing_).
  std::atomic<int64_t> lookedAt_{0};
  std::optional<FileStamp> folderStamp_;
};

// The first pack of `packs` whose index holds `ref`.
std::optional<PackPosition> findInPacks(const PackList& packs, const Ref& ref);

// The pack `packRef` of the list, if present.
std::shared_ptr<const OpenPack> packByRef(const PackList& packs, const Ref& packRef);

// Opens the pack whose index is <stem>.idx in the pack folder (a stem is
// "<anything>-<40 hex digits>", as git names them: "pack-", and "loose-" for
// the loose objects maintenance packs), its index pages kept in `pages`;
// absent when it is unusable (see PackSet).
std::shared_ptr<const OpenPack> openPackIfUsable(std::string_view gitDir, const std::string& stem,
                                                 const std::shared_ptr<IndexPageCache>& pages);

}  // namespace kelvora::git
