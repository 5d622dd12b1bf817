/*
 * Turns the raw bytes of an index into two tables over one shared string of paths, then answers
 * whether a file's present stat data still proves its object name. parse tests header and
 * checksum, walks the entries and then the extensions, and gives up at the first thing that does
 * not fit. Lookups are binary searches, so they rest on the strict path order parse enforces. A
 * search by full path and one through a folder view both end in vouch, which decides using the
 * write time parse saved.
 */
#include "git/index/index_file.h"

#include <algorithm>

#include "git/io/big_endian.h"
#include "git/index/index_trees.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSignature = "DIRC";
constexpr std::uint32_t kFirstVersion = 2, kPrefixVersion = 4, kLastVersion = 4;
constexpr std::uint32_t kExtendedFlagsVersion = 3;
constexpr size_t kWordBytes = 4;
constexpr size_t kHeaderBytes = kSignature.size() + 2 * kWordBytes;  // signature, version, entry count
constexpr size_t kChecksumBytes = kRefBytes;

// One entry: ten 32-bit stat fields, the object name, 16 bits of flags,
// from version 3 on 16 more when the extended flag is set, then the path.
constexpr size_t kStatFields = 10;
// Byte offsets into an entry. The nanoseconds follow each time's seconds directly; the device
// number at 16 and the owner ids at 28 and 32 are not read.
constexpr size_t kCtimeAt = 0, kMtimeAt = 8, kInodeAt = 20, kModeAt = 24, kSizeAt = 36;
constexpr size_t kRefAt = kStatFields * kWordBytes;
constexpr size_t kFlagsAt = kRefAt + kRefBytes;
constexpr size_t kFixedEntryBytes = kFlagsAt + 2;
constexpr size_t kExtendedFlagsBytes = 2;
// Versions 2 and 3 pad an entry with 1 to 8 NUL bytes to a multiple of 8.
constexpr size_t kEntryAlignment = 8;

constexpr std::uint16_t kFlagExtended = 0x4000;
constexpr std::uint16_t kStageMask = 0x3000;
constexpr std::uint16_t kNameLengthMask = 0x0FFF;  // this value: the length is longer, find the NUL
constexpr std::uint16_t kExtendedSkipWorktree = 0x4000;
constexpr std::uint16_t kExtendedIntentToAdd = 0x2000;

constexpr std::uint32_t kModeTypeMask = 0170000, kModeRegular = 0100000, kModeSymlink = 0120000;

constexpr size_t kExtensionHeaderBytes = 2 * kWordBytes;  // signature, size
constexpr std::string_view kCacheTreeSignature = "TREE";

constexpr std::string_view kEmptyBlobHex = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::uint16_t readBigEndian16(std::string_view bytes) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]));
}

// git's prefix-length varint (each continuation adds one before the shift);
// absent when it runs past the end or overflows.
std::optional<size_t> readVarint(std::string_view body, size_t& pos) {
  if (pos >= body.size()) return std::nullopt;
  auto c = static_cast<unsigned char>(body[pos++]);
  std::uint64_t value = c & 0x7F;
  // The added one keeps encodings of different lengths from overlapping: one byte ends at 127, and
  // 0x80 0x00 gives (0 + 1) * 128 + 0 = 128.
  while (c & 0x80) {
    ++value;
    // The bound keeps the shift by 7 within 64 bits: 2^56 becomes 2^63 at most.
    if (value > (std::uint64_t{1} << 56) || pos >= body.size()) return std::nullopt;
    c = static_cast<unsigned char>(body[pos++]);
    value = (value << 7) + (c & 0x7F);
  }
  return static_cast<size_t>(value);
}

// Division rounds toward zero, so a negative time needs the correction to keep the rest in
// 0..999999999: -1 becomes -1 s and 999999999 ns. The seconds then wrap to 32 bits, the width the
// index has.
void splitNanos(std::int64_t nanos, std::uint32_t& seconds, std::uint32_t& rest) {
  std::int64_t s = nanos / kNanosPerSecond, r = nanos % kNanosPerSecond;
  if (r < 0) {
    --s;
    r += kNanosPerSecond;
  }
  seconds = static_cast<std::uint32_t>(s);
  rest = static_cast<std::uint32_t>(r);
}

bool sameTime(std::int64_t nanos, std::uint32_t seconds, std::uint32_t rest) {
  std::uint32_t s = 0, r = 0;
  splitNanos(nanos, s, r);
  return s == seconds && r == rest;
}

bool checksumHolds(std::string_view content) {
  std::string_view body = content.substr(0, content.size() - kChecksumBytes);
  std::string_view trailer = content.substr(body.size());
  // index.skipHash writes zeros, and git then checks nothing.
  if (trailer.find_first_not_of('\0') == std::string_view::npos) return true;
  return refSha1(body) == refFromBinary(trailer);
}

}  // namespace

std::optional<WorkingIndex> WorkingIndex::parse(std::string_view content, std::int64_t writtenNanos) {
  if (content.size() < kHeaderBytes + kChecksumBytes || !content.starts_with(kSignature)) return std::nullopt;
  std::uint32_t version = readBigEndian32(content.substr(kSignature.size()));
  std::uint32_t count = readBigEndian32(content.substr(kSignature.size() + kWordBytes));
  if (version < kFirstVersion || version > kLastVersion || !checksumHolds(content)) return std::nullopt;
  const std::string_view body = content.substr(0, content.size() - kChecksumBytes);

  WorkingIndex index;
  splitNanos(writtenNanos, index.writtenSeconds_, index.writtenNanos_);
  // The count is only what the header claims, so the memory set aside is also bounded by how many
  // minimal entries the body could hold.
  index.entries_.reserve(std::min<size_t>(count, body.size() / kFixedEntryBytes));
  std::string previous;
  unsigned previousStage = 0;
  size_t pos = kHeaderBytes;
  for (std::uint32_t k = 0; k < count; ++k) {
    // pos never exceeds body.size() here, so the unsigned difference cannot wrap; both branches
    // that move pos below keep that so.
    if (body.size() - pos < kFixedEntryBytes) return std::nullopt;
    std::string_view fixed = body.substr(pos, kFixedEntryBytes);
    std::uint16_t flags = readBigEndian16(fixed.substr(kFlagsAt));
    std::uint16_t extended = 0;
    size_t name = pos + kFixedEntryBytes;
    if (flags & kFlagExtended) {
      if (version < kExtendedFlagsVersion || body.size() - name < kExtendedFlagsBytes) return std::nullopt;
      extended = readBigEndian16(body.substr(name));
      name += kExtendedFlagsBytes;
    }
    size_t kept = 0;  // bytes of the previous path this one begins with
    if (version == kPrefixVersion) {
      std::optional<size_t> strip = readVarint(body, name);
      // After "src/a.cpp" (9 bytes), a strip of 5 keeps "src/", and the stored "b.h" makes
      // "src/b.h". The first entry has nothing to share, so its number is read only to get past
      // it.
      if (!strip || (k > 0 && *strip > previous.size())) return std::nullopt;
      kept = k > 0 ? previous.size() - *strip : 0;
    }
    size_t nul = body.find('\0', name);
    if (nul == std::string_view::npos) return std::nullopt;
    size_t length = kept + (nul - name);
    // length is that of the full path, shared prefix included. Twelve bits hold it up to 4094; at
    // 4095 there is nothing exact to compare.
    if ((flags & kNameLengthMask) != kNameLengthMask && length != (flags & kNameLengthMask)) return std::nullopt;
    if (version == kPrefixVersion) {
      pos = nul + 1;
    } else {
      // Adding 8 before rounding down leaves room for at least one NUL. With 62 fixed bytes, a
      // path of 9 takes (71 + 8) & ~7 = 72 bytes, and one of 10 takes 80.
      size_t entryBytes = (name - pos + length + kEntryAlignment) & ~(kEntryAlignment - 1);
      if (body.size() - pos < entryBytes) return std::nullopt;
      pos += entryBytes;
    }
    std::string path = previous.substr(0, kept);
    path.append(body.substr(name, nul - name));
    unsigned stage = (flags & kStageMask) >> 12;
    int order = k == 0 ? 1 : path.compare(previous);
    // A path may repeat only as the sides of a conflict, with rising stages from 1 to 3; a merged
    // entry (stage 0) stands alone. The binary searches, and the single match they expect, depend
    // on this.
    if (order < 0 || (order == 0 && (previousStage == 0 || stage <= previousStage))) return std::nullopt;

    std::uint32_t mode = readBigEndian32(fixed.substr(kModeAt));
    bool file = (mode & kModeTypeMask) == kModeRegular || (mode & kModeTypeMask) == kModeSymlink;
    TreeItem item;
    // Offsets rather than pointers, since paths_ may reallocate as it grows.
    item.pathStart = static_cast<std::uint32_t>(index.paths_.size());
    item.pathLength = static_cast<std::uint32_t>(path.size());
    item.mode = static_cast<std::int32_t>(mode);
    item.ref = refFromBinary(fixed.substr(kRefAt, kRefBytes));
    // A skip-worktree entry still counts as in the tree, because that flag concerns only the
    // working file; it is left out of entries_ below.
    item.inTree = stage == 0 && !(extended & kExtendedIntentToAdd);
    index.items_.push_back(item);
    index.paths_ += path;
    if (stage == 0 && file && !(extended & (kExtendedSkipWorktree | kExtendedIntentToAdd))) {
      IndexEntry entry;
      entry.stat.ctimeSeconds = readBigEndian32(fixed.substr(kCtimeAt));
      entry.stat.ctimeNanos = readBigEndian32(fixed.substr(kCtimeAt + kWordBytes));
      entry.stat.mtimeSeconds = readBigEndian32(fixed.substr(kMtimeAt));
      entry.stat.mtimeNanos = readBigEndian32(fixed.substr(kMtimeAt + kWordBytes));
      entry.stat.inode = readBigEndian32(fixed.substr(kInodeAt));
      entry.stat.mode = mode;
      entry.stat.size = readBigEndian32(fixed.substr(kSizeAt));
      entry.ref = item.ref;
      entry.pathStart = item.pathStart;
      entry.pathLength = item.pathLength;
      index.entries_.push_back(entry);
    }
    previous = std::move(path);
    previousStage = stage;
  }
  while (pos < body.size()) {
    if (body.size() - pos < kExtensionHeaderBytes) return std::nullopt;
    char first = body[pos];
    std::uint32_t size = readBigEndian32(body.substr(pos + kWordBytes));
    pos += kExtensionHeaderBytes;
    // Only an optional extension may be skipped: a required one changes what the entries mean.
    if (first < 'A' || first > 'Z' || body.size() - pos < size) return std::nullopt;
    if (body.substr(pos - kExtensionHeaderBytes).starts_with(kCacheTreeSignature)) {
      // A malformed payload comes back as an empty map and leaves the entries usable; only
      // holdsTree and treeAt then find nothing.
      index.cachedTrees_ = validCacheTrees(body.substr(pos, size));
    }
    pos += size;
  }
  return index;
}

std::optional<Ref> WorkingIndex::vouch(const IndexEntry& entry, const FileStamp& stamp, bool isSymlink) const {
  const IndexStat& s = entry.stat;
  if ((s.mode & kModeTypeMask) != (isSymlink ? kModeSymlink : kModeRegular)) return std::nullopt;
  // The stamp is cut to 32 bits as the index's fields are, so a file of 4294967301 bytes matches a
  // stored size of 5.
  if (s.size != static_cast<std::uint32_t>(stamp.size) || s.inode != static_cast<std::uint32_t>(stamp.inode) ||
      !sameTime(stamp.mtimeNanos, s.mtimeSeconds, s.mtimeNanos) ||
      !sameTime(stamp.ctimeNanos, s.ctimeSeconds, s.ctimeNanos)) {
    return std::nullopt;
  }
  // Racily clean: modified at or after the index was written.
  if (s.mtimeSeconds > writtenSeconds_ || (s.mtimeSeconds == writtenSeconds_ && s.mtimeNanos >= writtenNanos_)) {
    return std::nullopt;
  }
  // git writes a racy entry's size as 0 so that it never matches again.
  static const Ref kEmptyBlob = refFromHexString(std::string(kEmptyBlobHex));
  if (s.size == 0 && entry.ref != kEmptyBlob) return std::nullopt;
  return entry.ref;
}

IndexFolder WorkingIndex::folder(std::string_view relative) const {
  IndexFolder view;
  view.index_ = this;
  std::string prefix(relative);
  if (!prefix.empty()) prefix += '/';
  auto below = [&](const IndexEntry& entry, std::string_view key) { return path(entry) < key; };
  const IndexEntry* first = entries_.data();
  const IndexEntry* last = first + entries_.size();
  view.begin_ = std::lower_bound(first, last, std::string_view(prefix), below);
  view.end_ = last;
  if (!prefix.empty()) {
    std::string after = prefix;
    // '0' follows '/' in ASCII, so "a/b0" is the first key after everything that begins with
    // "a/b/". The range is a single run, as "a/b.c" sorts before "a/b/".
    after.back() = static_cast<char>('/' + 1);
    view.end_ = std::lower_bound(view.begin_, last, std::string_view(after), below);
  }
  view.prefix_ = prefix.size();
  return view;
}

std::optional<Ref> WorkingIndex::find(std::string_view path, const FileStamp& stamp, bool isSymlink) const {
  auto found = std::lower_bound(entries_.begin(), entries_.end(), path,
                                [&](const IndexEntry& entry, std::string_view key) { return this->path(entry) < key; });
  if (found == entries_.end() || this->path(*found) != path) return std::nullopt;
  return vouch(*found, stamp, isSymlink);
}

std::optional<Ref> IndexFolder::find(std::string_view name, const FileStamp& stamp, bool isSymlink) const {
  // Also keeps a default-made view, whose index_ is null, from being dereferenced.
  if (begin_ == end_) return std::nullopt;
  // Every path in the range shares the prefix, so cutting it off keeps the order. Deeper paths
  // stay in the range as tails such as "c/d", which a plain file name does not equal.
  auto tail = [&](const IndexEntry& entry) { return index_->path(entry).substr(prefix_); };
  const IndexEntry* found = std::lower_bound(
      begin_, end_, name, [&](const IndexEntry& entry, std::string_view key) { return tail(entry) < key; });
  if (found == end_ || tail(*found) != name) return std::nullopt;
  return index_->vouch(*found, stamp, isSymlink);
}

}  // namespace kelvora::git
