#include "git/store/pack_set.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kIndexSuffix = ".idx";
constexpr std::string_view kPackSuffix = ".pack";

// The stems of the index files of the folder, in listing order: every
// "<name>-<40 hex digits>.idx" (git reads any index it finds there: "pack-"
// ones, and the "loose-" ones that maintenance packs loose objects into).
std::vector<std::string> listedStems(std::string_view gitDir) {
  std::vector<std::string> stems;
  for (const FolderEntry& entry : listFolderIfExists(packDir(gitDir))) {
    std::string_view name = entry.name;
    if (entry.isFolder || !name.ends_with(kIndexSuffix)) continue;
    name.remove_suffix(kIndexSuffix.size());
    if (name.size() <= kRefHexDigits + 1 || name[name.size() - kRefHexDigits - 1] != '-') continue;
    if (!isAllHexText(name.substr(name.size() - kRefHexDigits))) continue;
    stems.emplace_back(name);
  }
  return stems;
}

std::string packPath(std::string_view gitDir, std::string_view stem, std::string_view suffix) {
  return packDir(gitDir) + "/" + std::string(stem) + std::string(suffix);
}

// Whether both files of `pack` are on disk as they were when it was opened:
// a file renamed over it, cut short or rewritten in place is another.
bool stillOnDisk(std::string_view gitDir, const OpenPack& pack) {
  return sameContent(fileStamp(packPath(gitDir, pack.stem, kIndexSuffix)), std::optional(pack.index->stamp())) &&
         sameContent(fileStamp(packPath(gitDir, pack.stem, kPackSuffix)), std::optional(pack.packStamp));
}

// The pack of `stem` in `packs`, if present.
std::shared_ptr<const OpenPack> packByStem(const PackList& packs, std::string_view stem) {
  for (const auto& pack : packs) {
    if (pack->stem == stem) return pack;
  }
  return nullptr;
}

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kLookAgeNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(kPackFolderLookAge).count();

}  // namespace

std::shared_ptr<const OpenPack> openPackIfUsable(std::string_view gitDir, const std::string& stem,
                                                 const std::shared_ptr<IndexPageCache>& pages) {
  std::shared_ptr<const PackIndex> index = PackIndex::openIfUsable(packPath(gitDir, stem, kIndexSuffix), pages);
  if (!index) return nullptr;
  OpenedFile pack = SharedFile::openIfRegular(packPath(gitDir, stem, kPackSuffix));
  if (pack.failure) return nullptr;
  const Ref packRef = refFromHexString(std::string_view(stem).substr(stem.size() - kRefHexDigits));
  return std::make_shared<const OpenPack>(
      OpenPack{packRef, stem, std::move(index), fileReaderNew(std::move(pack.file)), pack.stamp});
}

std::shared_ptr<const PackList> PackSet::current(std::string_view gitDir) {
  std::shared_ptr<const PackList> packs = packs_.load(std::memory_order_acquire);
  if (!packs) return refresh(gitDir);
  if (steadyNanos() - lookedAt_.load(std::memory_order_relaxed) > kLookAgeNanos) {
    lookAtFolder(gitDir);
    packs = packs_.load(std::memory_order_acquire);
  }
  return packs;
}

void PackSet::lookAtFolder(std::string_view gitDir) {
  // One thread looks; the others go on with the set as it is.
  std::unique_lock lock(refreshing_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const int64_t now = steadyNanos();
  if (now - lookedAt_.load(std::memory_order_relaxed) <= kLookAgeNanos) return;
  // Adding, removing or renaming a file of the folder moves its stamp.
  if (sameContent(fileStamp(packDir(gitDir)), folderStamp_)) {
    lookedAt_.store(now, std::memory_order_relaxed);
    return;
  }
  relist(gitDir);
}

std::shared_ptr<const PackList> PackSet::refresh(std::string_view gitDir) {
  // Lookups go on with the old list meanwhile; listings wait for each other,
  // so a pack is opened once and the newest listing is the one kept.
  std::lock_guard lock(refreshing_);
  return relist(gitDir);
}

std::shared_ptr<const PackList> PackSet::refreshIfStale(std::string_view gitDir, const PackList& before) {
  std::shared_ptr<const PackList> after;
  {
    std::lock_guard lock(refreshing_);
    // A file cut short or rewritten in place leaves the folder's stamp alone.
    after = relist(gitDir, true);
  }
  return *after == before ? nullptr : after;
}

std::shared_ptr<const PackList> PackSet::relist(std::string_view gitDir, bool lookAtFiles) {
  // The folder's stamp before its listing: a change made during the listing
  // is seen by the next look. A file renamed over a pack's moves it too, so
  // the packs' own files are looked at only when it moved (or when asked).
  const int64_t now = steadyNanos();
  std::optional<FileStamp> folder = fileStamp(packDir(gitDir));
  lookAtFiles = lookAtFiles || !sameContent(folder, folderStamp_);
  std::vector<std::string> listed = listedStems(gitDir);
  std::shared_ptr<const PackList> before = packs_.load(std::memory_order_acquire);
  auto next = std::make_shared<PackList>();
  for (const std::string& stem : listed) {
    std::shared_ptr<const OpenPack> pack = before ? packByStem(*before, stem) : nullptr;
    if (pack && lookAtFiles && !stillOnDisk(gitDir, *pack)) pack = nullptr;
    if (!pack) pack = openPackIfUsable(gitDir, stem, pages_);
    if (pack) next->push_back(std::move(pack));
  }
  std::shared_ptr<const PackList> published = std::move(next);
  packs_.store(published, std::memory_order_release);
  folderStamp_ = folder;
  lookedAt_.store(now, std::memory_order_relaxed);
  return published;
}

std::optional<PackPosition> findInPacks(const PackList& packs, const Ref& ref) {
  for (const auto& pack : packs) {
    if (std::optional<PackIndexEntry> entry = pack->index->lookup(ref)) return PackPosition{pack, entry->offset, entry->crc};
  }
  return std::nullopt;
}

std::shared_ptr<const OpenPack> packByRef(const PackList& packs, const Ref& packRef) {
  for (const auto& pack : packs) {
    if (pack->packRef == packRef) return pack;
  }
  return nullptr;
}

}  // namespace kelvora::git
