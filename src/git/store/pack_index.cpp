#include "git/store/pack_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "git/io/big_endian.h"
#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "text/fatal_error.h"
#include "text/uninitialized_string.h"

namespace kelvora::git {

namespace {
constexpr uint32_t kIndexMagic = 0xff744f63;
constexpr uint32_t kIndexVersion = 2;
constexpr int kFanoutEntries = 256;
constexpr uint64_t kWordBytes = 4;
constexpr uint64_t kLargeOffsetBytes = 8;
constexpr uint32_t kLargeOffsetFlag = 0x80000000u;
// After the tables (per object a name, a CRC word and a 32-bit offset), two checksums.
constexpr uint64_t kTrailerBytes = 2 * kRefBytes;
constexpr std::string_view kPackPrefix = "pack-";
constexpr std::string_view kIndexSuffix = ".idx";

// Where each table starts in an index of n objects.
constexpr uint64_t crcTableStart(uint64_t n) { return kIndexNamesStart + kRefBytes * n; }
constexpr uint64_t offsetTableStart(uint64_t n) { return crcTableStart(n) + kWordBytes * n; }
constexpr uint64_t largeOffsetTableStart(uint64_t n) { return offsetTableStart(n) + kWordBytes * n; }

uint32_t wordOf(ReaderInput& input) { return readBigEndian32(input.take(kWordBytes)); }

// The first eight bytes of a name as one big-endian word.
uint64_t leadingWord(std::string_view name) {
  uint64_t word;
  std::memcpy(&word, name.data(), sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Buckets smaller than this are bisected straight away.
constexpr uint64_t kInterpolateFrom = 16;

// Whether the name at `name` sorts before `wanted` (both 20 raw bytes). The
// first eight bytes decide almost every probe, so they are compared as one
// big-endian word before falling back to the byte comparison.
bool nameBefore(std::string_view name, std::string_view wanted) {
  const uint64_t a = leadingWord(name), b = leadingWord(wanted);
  if (a != b) return a < b;
  return name.compare(wanted) < 0;
}

bool isHexDigit(char c) { return isAllHexBytes(std::string_view(&c, 1)); }
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bucket of a prefix: "0x" and its first two characters read as a hex
// number that may be followed by white space.
int prefixBucket(std::string_view prefix) {
  std::string_view head = prefix.substr(0, 2);
  if (head.empty() || !isHexDigit(head[0])) throw FatalError("not a valid hex prefix");
  if (head.size() == 1 || isBlank(head[1])) return hexDigitValue(head[0]);
  if (!isHexDigit(head[1])) throw FatalError("not a valid hex prefix");
  return hexDigitValue(head[0]) * 16 + hexDigitValue(head[1]);
}

// The first position in [lo, hi) at which `below(k)` is false (it is true
// for a leading run of positions, as over sorted names).
template <typename Below>
uint64_t firstNotBelow(uint64_t lo, uint64_t hi, Below&& below) {
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (below(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
}  // namespace

// Reads the index's bytes through its pages, holding the page it read last:
// the probes of one lookup mostly fall in one page, found again without
// going back to the table.
class PackIndex::Cursor {
 public:
  explicit Cursor(const IndexPageTable& pages) : pages_(pages), reading_(pages.cache()) {}
  // The `n` (at most kScratch) bytes at `offset`, viewed in a page or joined
  // in the cursor's own buffer where they cross into the next page; valid
  // while the cursor lives.
  std::string_view bytes(uint64_t offset, size_t n) {
    const uint64_t number = offset / kIndexPageSize;
    const size_t within = offset % kIndexPageSize;
    std::string_view page = pageBytes(number);
    if (within + n <= page.size()) return page.substr(within, n);
    if (within >= page.size() || page.size() < kIndexPageSize) throw FatalError("unexpected end of file");
    const size_t head = page.size() - within;
    std::memcpy(scratch_.data(), page.data() + within, head);
    std::string_view next = pageBytes(number + 1);
    if (next.size() < n - head) throw FatalError("unexpected end of file");
    std::memcpy(scratch_.data() + head, next.data(), n - head);
    return std::string_view(scratch_.data(), n);
  }
  uint32_t word(uint64_t offset) { return readBigEndian32(bytes(offset, kWordBytes)); }
  std::string_view name(uint64_t k) { return bytes(kIndexNamesStart + kRefBytes * k, kRefBytes); }

 private:
  std::string_view pageBytes(uint64_t number) {
    if (page_ == nullptr || number != number_) {
      page_ = &pages_.page(number);
      number_ = number;
    }
    return page_->bytes();
  }
  static constexpr size_t kScratch = kRefBytes;
  const IndexPageTable& pages_;
  // The pages found stay readable while the cursor lives.
  IndexPageCache::PageReading reading_;
  const IndexPage* page_ = nullptr;
  uint64_t number_ = 0;
  std::array<char, kScratch> scratch_{};
};

std::string showIndexHeader(const IndexHeader& header) {
  std::string text = "IndexHeader " + std::to_string(header.version) + " [";
  for (int b = 0; b < kFanoutEntries; ++b) {
    if (b) text += ",";
    text += std::to_string(header.fanout[b]);
  }
  return text + "]";
}

std::vector<uint32_t> bigEndianWordsParser(ReaderInput& input, int64_t n) {
  std::vector<uint32_t> words;
  for (int64_t i = 0; i < n; ++i) words.push_back(wordOf(input));
  return words;
}

IndexHeader indexHeaderParser(ReaderInput& input) {
  if (wordOf(input) != kIndexMagic) throw FatalError("wrong magic number for index");
  IndexHeader header;
  header.version = wordOf(input);
  if (header.version != kIndexVersion) throw FatalError("unsupported index version");
  std::vector<uint32_t> words = bigEndianWordsParser(input, kFanoutEntries);
  std::copy(words.begin(), words.end(), header.fanout.begin());
  return header;
}

IndexHeader readIndexHeader(FileReader& reader) {
  fileReaderSeek(reader, 0);
  return fileReaderParse(reader, indexHeaderParser);
}

IndexHeader readIndexHeaderOfPack(std::string_view gitDir, const Ref& packRef) {
  return withIndexFile(gitDir, packRef, readIndexHeader);
}

std::vector<PackName> indexEnumerate(const std::vector<std::string>& names) {
  std::vector<PackName> packs;
  for (const std::string& name : names) {
    if (!name.ends_with(kIndexSuffix) || !name.starts_with(kPackPrefix)) continue;
    std::string_view hex(name);
    hex.remove_prefix(kPackPrefix.size());
    hex.remove_suffix(std::min(hex.size(), kIndexSuffix.size()));
    packs.push_back(PackName{std::string(hex)});
  }
  return packs;
}

std::vector<PackName> indexEnumerateDir(std::string_view gitDir) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : listFolder(packDir(gitDir))) names.push_back(entry.name);
  return indexEnumerate(names);
}

uint32_t indexBucketSize(const IndexHeader& header, int64_t b) {
  if (b < 0 || b >= kFanoutEntries) return 0;
  return b == 0 ? header.fanout[0] : header.fanout[b] - header.fanout[b - 1];
}

uint32_t indexBucketStart(const IndexHeader& header, int b) { return b == 0 ? 0 : header.fanout[b - 1]; }

std::shared_ptr<const PackIndex> PackIndex::open(std::shared_ptr<const SharedFile> file,
                                                 const std::shared_ptr<IndexPageCache>& pages, FileStamp stamp) {
  FileReader reader = fileReaderNew(file);
  IndexHeader header = readIndexHeader(reader);
  return std::shared_ptr<const PackIndex>(new PackIndex(header, pages->table(std::move(file), stamp)));
}

std::shared_ptr<const PackIndex> PackIndex::openIfUsable(const std::string& path,
                                                         const std::shared_ptr<IndexPageCache>& pages) {
  OpenedFile opened = SharedFile::openIfRegular(path);
  if (opened.failure) return nullptr;
  // The header is parsed from bytes already in memory, so a failure there is
  // the header's own (not an index, another version, too short).
  std::string head = text::uninitializedString(std::min<uint64_t>(opened.file->size(), kIndexNamesStart));
  head.resize(opened.file->readAt(0, head.data(), head.size()));
  FileReader headReader = fileReaderNew(SharedFile::fromBytes(std::move(head)));
  std::optional<IndexHeader> header;
  try {
    header = readIndexHeader(headReader);
  } catch (const FatalError&) {
    return nullptr;
  }
  std::shared_ptr<const PackIndex> index(new PackIndex(*header, pages->table(std::move(opened.file), opened.stamp)));
  if (!index->complete()) return nullptr;
  return index;
}

bool PackIndex::complete() const {
  return pages_->size() >= largeOffsetTableStart(objectCount()) + kTrailerBytes;
}

Ref PackIndex::nameAt(uint64_t k) const {
  Cursor cursor(*pages_);
  return refFromBinary(cursor.name(k));
}

PackIndexEntry PackIndex::entryAt(uint64_t k) const {
  Cursor cursor(*pages_);
  return entryOf(cursor, k);
}

PackIndexEntry PackIndex::entryOf(Cursor& cursor, uint64_t k) const {
  const uint64_t n = objectCount();
  const uint32_t crc = cursor.word(crcTableStart(n) + kWordBytes * k);
  const uint32_t word = cursor.word(offsetTableStart(n) + kWordBytes * k);
  if (!(word & kLargeOffsetFlag)) return PackIndexEntry{word, crc};
  const uint64_t slot = word & ~kLargeOffsetFlag;
  return PackIndexEntry{readBigEndian64(cursor.bytes(largeOffsetTableStart(n) + kLargeOffsetBytes * slot, kLargeOffsetBytes)),
                    crc};
}

std::optional<PackIndexEntry> PackIndex::lookup(const Ref& id) const {
  Cursor cursor(*pages_);
  int b = refFirstByte(id);
  uint64_t lo = indexBucketStart(header_, b);
  const uint64_t bucketEnd = lo + indexBucketSize(header_, b);
  uint64_t hi = bucketEnd;
  // The hot path of every object read: the probes compare the index bytes in
  // place instead of building a Ref per probe.
  const std::string_view wanted(reinterpret_cast<const char*>(id.bytes.data()), kRefBytes);
  auto before = [&](uint64_t k) { return nameBefore(cursor.name(k), wanted); };
  // Names are hashes, spread evenly over the bucket's range, so the wanted
  // name's share of that range points close to its place: a bisection from
  // there touches a few neighbouring names, mostly in one page, where one
  // over the whole bucket reads a new page at each of its first probes. The
  // guess is only bracketed by steps that double, so an uneven table costs
  // at most twice the probes. Either way [lo, hi) keeps every name before
  // `wanted` left of lo and every other right of hi, so the answer is the
  // same first of equal names.
  if (hi - lo >= kInterpolateFrom) {
    // 32 bits of the name below its first byte, times the bucket size (at most 2^32), fit in 64 bits.
    const uint64_t share = (leadingWord(wanted) >> 24) & 0xffffffffu;
    const uint64_t guess = lo + ((share * (hi - lo)) >> 32);
    if (before(guess)) {
      lo = guess + 1;
      for (uint64_t step = 1; guess + step < hi; step *= 2) {
        if (!before(guess + step)) {
          hi = guess + step;
          break;
        }
        lo = guess + step + 1;
      }
    } else {
      hi = guess;
      for (uint64_t step = 1; step <= guess - lo; step *= 2) {
        if (before(guess - step)) {
          lo = guess - step + 1;
          break;
        }
        hi = guess - step;
      }
    }
  }
  lo = firstNotBelow(lo, hi, before);
  if (lo == bucketEnd || cursor.name(lo) != wanted) return std::nullopt;
  return entryOf(cursor, lo);
}

std::vector<Ref> PackIndex::lookupPrefix(std::string_view prefix) const {
  int b = prefixBucket(prefix);
  uint64_t start = indexBucketStart(header_, b);
  uint64_t end = start + indexBucketSize(header_, b);
  Cursor cursor(*pages_);
  auto nameAtK = [&](uint64_t k) { return refFromBinary(cursor.name(k)); };
  // Names are sorted, so the matches are one run: skip the names the prefix
  // sorts after, then take names while they start with it.
  uint64_t k = firstNotBelow(start, end, [&](uint64_t at) { return refHasHexPrefix(prefix, nameAtK(at)) > 0; });
  std::vector<Ref> matches;
  for (; k < end; ++k) {
    Ref name = nameAtK(k);
    if (refHasHexPrefix(prefix, name) != 0) break;
    matches.push_back(name);
  }
  std::reverse(matches.begin(), matches.end());
  return matches;
}

}  // namespace kelvora::git
