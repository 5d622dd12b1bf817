// Where an object is read from: the one lookup order of every reader of the
// store, as git looks. A loose file first (where its folder may exist), then
// the packs as known, then the packs listed again, then the loose file once
// more: a repack may have moved the object either way while we looked.
//
// A read from a pack that fails lists the packs again; when that changed
// them (the pack replaced, renamed over, cut short or rewritten beside us)
// the lookup is tried once more on the new set before the failure is
// reported, so a request that starts after a `git gc` has ended never fails
// on a pack that gc let go of. A failure on a set that did not change is
// the data's own, and is reported as it is.
#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "git/object/ref.h"
#include "git/store/delta_base_cache.h"
#include "git/store/loose_folders.h"
#include "git/store/pack_set.h"
#include "text/fatal_error.h"

namespace kelvora::git {

// What a lookup does when no known pack holds the object: list the packs
// again and look loose once more (every read), or stop there (a reader
// that only asks where a read would find it now, and takes a miss as "not
// here", as the read-ahead of a walk does).
enum class OnMiss { ListAgain, Stop };

// What the store reads objects from.
struct ObjectSources {
  std::string_view gitDir;
  LooseFolders& looseFolders;
  PackSet& packs;
  DeltaBaseCache& deltaBases;  // the bases of delta chains resolved lately
};

// The object `ref` read where the lookup order finds it first:
// `readLoose()` gives its loose copy, absent when there is none;
// `readPacked(const PackPosition&)` reads it from a pack entry (and may
// itself answer absent, which is the answer). Absent when it is stored
// nowhere. Throws what the reads throw (and FatalError when the pack folder
// cannot be listed).
template <class ReadLoose, class ReadPacked>
auto lookUpObject(const ObjectSources& from, const Ref& ref, ReadLoose&& readLoose, ReadPacked&& readPacked,
                  OnMiss onMiss = OnMiss::ListAgain) -> decltype(readLoose()) {
  if (from.looseFolders.mayHold(from.gitDir, ref)) {
    if (auto loose = readLoose()) return loose;
  }
  std::shared_ptr<const PackList> packs = from.packs.current(from.gitDir);
  try {
    if (std::optional<PackPosition> at = findInPacks(*packs, ref)) return readPacked(*at);
  } catch (const FatalError&) {
    if (onMiss == OnMiss::Stop) throw;
    std::shared_ptr<const PackList> after = from.packs.refreshIfStale(from.gitDir, *packs);
    if (!after) throw;
    // Read again where the new set has it; if it has it nowhere now, the
    // first failure is the one to report.
    std::exception_ptr failure = std::current_exception();
    if (std::optional<PackPosition> at = findInPacks(*after, ref)) return readPacked(*at);
    if (auto loose = readLoose()) return loose;
    std::rethrow_exception(failure);
  }
  if (onMiss == OnMiss::Stop) return std::nullopt;
  if (std::optional<PackPosition> at = findInPacks(*from.packs.refresh(from.gitDir), ref)) return readPacked(*at);
  return readLoose();
}

}  // namespace kelvora::git
