#include "git/repository/commit_read_ahead.h"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "git/graph/commit_links.h"
#include "git/object/commit_body.h"
#include "git/repository/object_store.h"
#include "git/store/loose.h"
#include "git/store/object_lookup.h"
#include "git/store/pack_entry.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

// Larger commits (a long message) are left to the walk's own read: a span
// is scanned for entry headers, and one whose claimed size is bounded costs
// a bounded read when it turns out to be none.
constexpr uint64_t kMaxAheadCommit = 64 * 1024;
// Bytes read past a span's end, for the headers of entries that begin just before it.
constexpr uint64_t kSpanSlack = 32;
constexpr int kCodeCommit = 1;
constexpr int kCodeOfsDelta = 6;
constexpr int kCodeRefDelta = 7;
constexpr int kWindowShift = 4;
// A zlib stream's first two bytes: the method deflate with a window of at
// most 32 KiB, and a check that makes them a multiple of 31.
constexpr uint8_t kDeflateMethod = 0x08;
constexpr uint8_t kLowNibble = 0x0f;
constexpr int kMaxWindowCode = 7;
constexpr int kZlibHeaderCheck = 31;

// Whether `bytes` may begin the entry of a whole commit small enough to read
// ahead: an entry header saying so, then a zlib header. Most bytes of a pack
// fail at the first test, so a span is scanned for entries cheaply.
bool mayBeCommitEntry(std::string_view bytes) {
  if (bytes.empty() || packEntryCode(static_cast<uint8_t>(bytes[0])) != kCodeCommit) return false;
  // Longer headers are none git wrote; looking no further keeps the scan of a span linear.
  const std::optional<PackEntryHeader> header = packEntryHeaderIn(bytes.substr(0, kPackEntryHeaderMost));
  if (!header || header->size > kMaxAheadCommit || header->length + 2 > bytes.size()) return false;
  const auto method = static_cast<uint8_t>(bytes[header->length]);
  const auto flags = static_cast<uint8_t>(bytes[header->length + 1]);
  return (method & kLowNibble) == kDeflateMethod && (method >> kWindowShift) <= kMaxWindowCode &&
         ((method << 8) | flags) % kZlibHeaderCheck == 0;
}

}  // namespace

CommitReadAhead::CommitReadAhead(Git& git, const Ref& commit)
    : git_(git), shallow_(git.shallowCache().get(git.repositoryPath())) {
  const ObjectLocation at = findReference(git, commit);
  const auto* packed = std::get_if<Packed>(&at);
  if (packed == nullptr) return;
  pack_ = packByRef(*git.packSet().current(git.repositoryPath()), packed->pack);
  start_ = packed->offset;
}

std::optional<CommitReadAhead::Entry> CommitReadAhead::readEntry(FileReader& reader, uint64_t offset) const {
  std::pair<PackedObjectInfo, std::string> entry;
  uint32_t crc = 0;
  try {
    // The header first: the entry after the last commit may be a large blob,
    // not worth inflating to learn that it is none.
    if (!fileReaderSeekWithinWindow(reader, offset)) fileReaderSeek(reader, offset);
    const auto [code, size] = fileReaderParse(reader, packEntryHeaderParser);
    if (size > kMaxAheadCommit || (code != kCodeCommit && code != kCodeOfsDelta && code != kCodeRefDelta)) {
      return std::nullopt;
    }
    entry = packReadEntryHeaderAt(reader, offset, kMaxCommitRead);
    crc = fileReaderCrc32(reader, offset, entry.first.poiSize);
  } catch (const FatalError&) {
    // Not an entry (a span's scan tried a place between entries) or a
    // damaged one: nothing is read ahead, and the walk's own read of it,
    // if it comes to it, fails as it should.
    return std::nullopt;
  }
  const auto& [info, body] = entry;
  Entry out{offset + info.poiSize, false};
  // A delta (a commit stored against another, now and then) is stepped
  // over; any other whole object ends the history's commits.
  if (info.poiExtra) return out;
  if (info.poiType != ObjectType::TypeCommit || body.size() != info.poiActualSize) return std::nullopt;
  Sha1 hash;
  hash.update("commit " + std::to_string(body.size()));
  hash.update(std::string_view("", 1));
  hash.update(body);
  const Ref name = hash.finish();
  // Placed when a read of its commit would read this entry: no loose copy,
  // and the first pack holding it gives this offset and CRC.
  auto loose = [&]() -> std::optional<bool> {
    if (looseExists(git_.repositoryPath(), name)) return false;
    return std::nullopt;
  };
  auto packed = [&](const PackPosition& at) -> std::optional<bool> {
    return at.pack == pack_ && at.offset == offset && (!at.crc || *at.crc == crc);
  };
  try {
    if (!lookUpObject(git_.objectSources(), name, loose, packed, OnMiss::Stop).value_or(false)) return out;
  } catch (const FatalError&) {
    return out;  // where it is stored could not be told: it is left to the walk's own read
  }
  out.placed = true;
  // A shallow commit is read without parents, never from the table.
  if (shallow_->contains(name)) return out;
  std::optional<CommitInfo> links = commitLinksParser(body);
  if (!links) return out;
  const std::vector<Ref>& parents = links->commitParents;
  git_.commitLinks().insert(
      name, CommitLinks{links->commitTree, parents.empty() ? std::nullopt : std::optional(parents.front())});
  return out;
}

std::optional<CommitReadAhead::Entry> CommitReadAhead::firstIn(FileReader& reader, uint64_t from,
                                                               uint64_t to) const {
  std::string bytes;
  try {
    fileReaderSeek(reader, from);
    bytes = fileReaderFetch(reader, {}, to - from + kSpanSlack);
  } catch (const FatalError&) {
    return std::nullopt;  // a span that cannot be read has nothing read ahead; the walk reads on its own
  }
  for (uint64_t i = 0; i < bytes.size() && from + i < to; ++i) {
    if (!mayBeCommitEntry(std::string_view(bytes).substr(i))) continue;
    std::optional<Entry> entry = readEntry(reader, from + i);
    if (entry && entry->placed) return entry;
  }
  return std::nullopt;
}

void CommitReadAhead::read(std::atomic<int64_t>& budget, const std::atomic<bool>& stop) {
  if (!pack_) return;
  FileReader reader = pack_->packReader;
  while (!stop.load(std::memory_order_relaxed) && !ended_.load(std::memory_order_relaxed) &&
         budget.load(std::memory_order_relaxed) > 0) {
    const uint64_t span = nextSpan_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t from = start_ + span * kReadAheadSpan;
    const uint64_t to = from + kReadAheadSpan;
    std::optional<Entry> entry = span == 0 ? readEntry(reader, from) : firstIn(reader, from, to);
    if (!entry) {
      ended_.store(true, std::memory_order_relaxed);
      return;
    }
    while (entry && entry->end < to && !stop.load(std::memory_order_relaxed) &&
           budget.fetch_sub(1, std::memory_order_relaxed) > 0) {
      entry = readEntry(reader, entry->end);
    }
  }
}

}  // namespace kelvora::git
