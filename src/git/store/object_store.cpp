#include "git/store/object_store.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "git/store/delta.h"
#include "git/io/file_system.h"
#include "git/layout/git_paths.h"
#include "git/store/loose.h"
#include "git/store/object_lookup.h"
#include "git/store/pack_entry.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kChainLoops = "delta chain comes back to an entry it is resolving";
constexpr size_t kLooseFolderDigits = 2;
constexpr uint64_t kNoCut = UINT64_MAX;

// An object's storage: loose content already read, or a pack entry.
struct Stored {
  std::optional<ObjectInfo> loose;
  std::optional<PackPosition> packed;
};

// `most`: the commit or tag cut there (kNoCut: none).
std::optional<ObjectInfo> readLoose(const ObjectSources& from, const Ref& ref, uint64_t most = kNoCut) {
  // Opening directly (no existence test first) cannot race with a gc that
  // packs and prunes the file between the test and the open.
  std::optional<std::string> bytes = readFileIfExists(looseObjectPath(from.gitDir, ref));
  if (!bytes) return std::nullopt;
  auto [header, data] = looseReadCut(*bytes, most);
  return ObjectInfo{header, std::move(data), {}};
}

// Where `ref` is stored, in the store's lookup order: its loose content read
// whole (a loose base is a whole object), or its pack entry.
Stored locate(const ObjectSources& from, const Ref& ref) {
  auto loose = [&]() -> std::optional<Stored> {
    if (auto info = readLoose(from, ref)) return Stored{std::move(info), std::nullopt};
    return std::nullopt;
  };
  auto packed = [&](const PackPosition& at) -> std::optional<Stored> { return Stored{std::nullopt, at}; };
  return lookUpObject(from, ref, loose, packed).value_or(Stored{});
}

struct EntryKey {
  Ref pack;
  uint64_t offset;
  bool operator==(const EntryKey&) const = default;
};
struct EntryKeyHash {
  size_t operator()(const EntryKey& key) const noexcept { return std::hash<Ref>()(key.pack) ^ key.offset; }
};

// The entries of the chain being resolved, to notice one coming back. Most
// chains are short, so a plain scan serves until a set pays for itself.
class ChainMembers {
 public:
  // False when `key` is already on the chain.
  bool add(const EntryKey& key) {
    if (set_.empty()) {
      if (std::find(small_.begin(), small_.end(), key) != small_.end()) return false;
      small_.push_back(key);
      if (small_.size() < kScanLimit) return true;
      set_.insert(small_.begin(), small_.end());
      return true;
    }
    return set_.insert(key).second;
  }

 private:
  static constexpr size_t kScanLimit = 64;
  std::vector<EntryKey> small_;
  std::unordered_set<EntryKey, EntryKeyHash> set_;
};

// Readers a thread keeps between reads, and the most pack bytes each keeps fetched.
constexpr size_t kKeptReaders = 4;
constexpr size_t kKeptWindow = 64 * 1024;

// A reader kept for the next read, with the pack it reads: once the pack has
// left the pack set (a repack replaced it) the reader goes too, so that it
// does not keep the old file open.
struct KeptReader {
  std::weak_ptr<const OpenPack> pack;
  FileReader reader;
};

// The entry at `at`, checked against the index's CRC when the index gave
// the offset. It is read with one of the readers this thread used last: the
// next entry often lies in bytes one of them fetched (the next commit of a
// walk, the next tree of a diff, next to the delta base read in between),
// which are then not read again.
std::pair<PackedObjectInfo, std::string> readEntry(const PackPosition& at, uint64_t most) {
  thread_local std::array<KeptReader, kKeptReaders> recent;
  thread_local size_t oldest = 0;
  const auto& handle = at.pack->packReader.file();
  FileReader* reader = nullptr;
  for (KeptReader& kept : recent) {
    if (kept.pack.expired()) kept = KeptReader{};
    if (kept.reader.file() == handle && fileReaderSeekWithinWindow(kept.reader, at.offset)) reader = &kept.reader;
  }
  if (!reader) {
    KeptReader& slot = recent[oldest];
    oldest = (oldest + 1) % kKeptReaders;
    slot = KeptReader{at.pack, at.pack->packReader};
    reader = &slot.reader;
  }
  struct DropLargeWindow {
    FileReader& reader;
    ~DropLargeWindow() {
      if (reader.windowCapacity() > kKeptWindow) fileReaderSeek(reader, 0);
    }
  } drop{*reader};
  return at.crc ? packReadCheckedEntryAt(*reader, at.offset, *at.crc, most)
                : packReadEntryHeaderAt(*reader, at.offset, most);
}

// One delta level of a chain being resolved.
struct Level {
  PackPosition at;
  ObjectPtr ptr;
  std::string body;
};

// The work lists of one thread, reused between its reads so that a read
// allocates no bookkeeping, and emptied when a read ends however it ends: a
// read that throws keeps no pack or delta body alive.
struct ChainWork {
  std::vector<Level> levels;  // from the requested entry down
  std::vector<DeltaPlan> plans;
};

class ChainWorkScope {
 public:
  ChainWorkScope() : work_(threadWork()) {}
  ~ChainWorkScope() {
    work_.levels.clear();
    work_.plans.clear();
  }
  ChainWorkScope(const ChainWorkScope&) = delete;
  ChainWorkScope& operator=(const ChainWorkScope&) = delete;
  ChainWork& work() { return work_; }

 private:
  static ChainWork& threadWork() {
    thread_local ChainWork work;
    return work;
  }
  ChainWork& work_;
};

// A loose base: a whole object, so its chain is empty.
std::shared_ptr<const ResolvedEntry> fromLoose(ObjectInfo info) {
  return std::make_shared<const ResolvedEntry>(
      ResolvedEntry{info.oiHeader.type, info.oiHeader.size, std::move(info.oiData), {}});
}

ObjectInfo infoOf(const ResolvedEntry& entry) {
  return ObjectInfo{ObjectHeader{entry.type, entry.size, std::nullopt}, entry.data, entry.chain};
}

// What the walk down a chain ended at.
struct ChainBottom {
  // The requested entry itself, whole and not kept (a commit or tag).
  std::optional<ObjectInfo> alone;
  // What the levels rest on: a whole object, a loose base or a cached level;
  // null when a reference delta's base is stored nowhere (a thin pack).
  std::shared_ptr<const ResolvedEntry> base;
};

// Walks the chain from `at` down with a loop (chains can be thousands deep),
// the delta levels into `levels`, to a whole object, a loose base or a
// cached level. A whole object met is kept in the delta-base cache.
ChainBottom walkDown(const ObjectSources& from, PackPosition at, Expected expected, std::vector<Level>& levels) {
  DeltaBaseCache& cache = from.deltaBases;
  // Offset steps always go back in the pack, so only a reference step can
  // close a loop, and every loop passes an entry reached by one: recording
  // just those finds a loop on its second turn at the latest.
  ChainMembers onChain;
  bool reachedByReference = false;
  for (bool probe = expected == Expected::Any;; probe = true) {
    const Ref& packRef = at.pack->packRef;
    if (probe) {
      if (auto cached = cache.find(packRef, at.offset)) return {std::nullopt, std::move(cached)};
    }
    if (reachedByReference && !onChain.add(EntryKey{packRef, at.offset})) throw FatalError(std::string(kChainLoops));
    reachedByReference = false;
    // Only what is asked for as a commit is cut; a base is never.
    const bool cuts = levels.empty() && expected == Expected::CommitOrTag;
    auto [info, body] = readEntry(at, cuts ? kMaxCommitRead : kNoCut);
    if (!objectTypeIsDelta(info.poiType)) {
      // A whole commit or tag is hardly ever a delta base; keeping it would
      // only push bases out of the cache.
      bool rarelyABase = info.poiType == ObjectType::TypeCommit || info.poiType == ObjectType::TypeTag;
      if (levels.empty() && rarelyABase) {
        return {ObjectInfo{ObjectHeader{info.poiType, info.poiActualSize, std::nullopt}, std::move(body), {}}, nullptr};
      }
      auto whole = std::make_shared<const ResolvedEntry>(ResolvedEntry{info.poiType, info.poiActualSize, std::move(body), {}});
      cache.insert(packRef, at.offset, whole);
      return {std::nullopt, std::move(whole)};
    }
    ObjectPtr ptr = *info.poiExtra;
    levels.push_back(Level{at, ptr, std::move(body)});
    if (const auto* ofs = std::get_if<PtrOfs>(&ptr)) {
      at.offset -= ofs->distance;  // the entry reader refuses distances reaching before the pack
      // The index has no word on an entry found from another: its CRC sits
      // at the entry's place in the index, which only the object name finds.
      at.crc.reset();
      continue;
    }
    Stored stored = locate(from, std::get<PtrRef>(ptr).ref);
    if (stored.loose) return {std::nullopt, fromLoose(std::move(*stored.loose))};
    if (!stored.packed) return {};
    at = std::move(*stored.packed);
    reachedByReference = true;
  }
}

// The object at the top of `levels`, applying their deltas from `bottom` up.
// The levels below the requested one are bases, and go to the delta-base
// cache: the versions of one file sit near each other in a pack, and their
// bases are shared. The requested object itself is moved to the caller and
// not kept: most objects are read once, and one that is a base after all is
// rebuilt from its own base, still cached, for about what keeping a copy of
// every object would cost. Absent when a delta does not parse.
std::optional<ObjectInfo> applyUp(DeltaBaseCache& cache, const std::vector<Level>& levels,
                                  std::vector<DeltaPlan>& plans, std::shared_ptr<const ResolvedEntry> bottom) {
  // Every delta must parse before any is applied: an unparsable level makes
  // the whole object absent, whatever the levels below it would have done.
  for (const Level& level : levels) {
    std::optional<DeltaPlan> plan = deltaPlan(level.body);
    if (!plan) return std::nullopt;
    plans.push_back(*plan);
  }
  // A level's pointer list is its own pointer and the list below it; it is
  // only built for levels shallow enough to be kept, so a chain thousands
  // deep costs no quadratic copying.
  auto chainFrom = [&](size_t i) {
    std::vector<ObjectPtr> chain;
    chain.reserve(levels.size() - i + bottom->chain.size());
    for (size_t j = i; j < levels.size(); ++j) chain.push_back(levels[j].ptr);
    chain.insert(chain.end(), bottom->chain.begin(), bottom->chain.end());
    return chain;
  };
  std::shared_ptr<const ResolvedEntry> base = bottom;
  for (size_t i = levels.size(); i-- > 1;) {
    bool kept = levels.size() - i + bottom->chain.size() <= kMaxCachedChain;
    std::vector<ObjectPtr> chain = kept ? chainFrom(i) : std::vector<ObjectPtr>{};
    auto next = std::make_shared<const ResolvedEntry>(
        ResolvedEntry{base->type, plans[i].resultSize, deltaApplyPlan(base->data, plans[i]), std::move(chain)});
    if (kept) cache.insert(levels[i].at.pack->packRef, levels[i].at.offset, next);
    base = std::move(next);
  }
  return ObjectInfo{ObjectHeader{base->type, plans[0].resultSize, std::nullopt}, deltaApplyPlan(base->data, plans[0]),
                    chainFrom(0)};
}

// The entry at `start` with its chain resolved: walked down, then applied up.
std::optional<ObjectInfo> resolvePacked(const ObjectSources& from, PackPosition start, Expected expected) {
  ChainWorkScope scope;
  ChainWork& work = scope.work();
  ChainBottom bottom = walkDown(from, std::move(start), expected, work.levels);
  if (bottom.alone) return std::move(bottom.alone);
  if (!bottom.base) return std::nullopt;  // a thin pack without its base
  if (work.levels.empty()) return infoOf(*bottom.base);
  return applyUp(from.deltaBases, work.levels, work.plans, std::move(bottom.base));
}

}  // namespace

ObjectLocation findReference(const ObjectSources& from, const Ref& ref) {
  auto loose = [&]() -> std::optional<ObjectLocation> {
    if (looseExists(from.gitDir, ref)) return Loose{ref};
    return std::nullopt;
  };
  auto packed = [](const PackPosition& at) -> std::optional<ObjectLocation> {
    return Packed{at.pack->packRef, at.offset};
  };
  return lookUpObject(from, ref, loose, packed).value_or(NotFound{});
}

std::vector<Ref> findReferencesWithPrefix(const ObjectSources& from, std::string_view prefix) {
  if (prefix.size() == kRefHexDigits && isAllHexText(prefix)) return {refFromHexString(prefix)};
  if (prefix.size() < kLooseFolderDigits || prefix.size() >= kRefHexDigits || !isAllHexText(prefix)) return {};
  std::vector<Ref> matches = looseEnumeratePrefix(from.gitDir, prefix.substr(0, kLooseFolderDigits),
                                                  [&](const Ref& ref) { return refHasHexPrefix(prefix, ref) == 0; });
  // Always list the folder again: a prefix search must see every pack there is now.
  for (const auto& pack : *from.packs.refresh(from.gitDir)) {
    std::vector<Ref> found = pack->index->lookupPrefix(prefix);
    matches.insert(matches.end(), found.begin(), found.end());
  }
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  return matches;
}

std::optional<ObjectInfo> getObjectRaw(const ObjectSources& from, const Ref& ref, Expected expected) {
  const uint64_t most = expected == Expected::CommitOrTag ? kMaxCommitRead : kNoCut;
  return lookUpObject(
      from, ref, [&] { return readLoose(from, ref, most); },
      [&](const PackPosition& at) { return resolvePacked(from, at, expected); });
}

}  // namespace kelvora::git
