#include "git/store/pack_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "git/io/big_endian.h"
#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "text/fatal_error.h"

namespace kelvora::git {

namespace {
constexpr uint32_t kIndexMagic = 0xff744f63;
constexpr uint32_t kIndexVersion = 2;
constexpr int kFanoutEntries = 256;
constexpr uint64_t kWordBytes = 4;
constexpr uint64_t kLargeOffsetBytes = 8;
constexpr uint32_t kLargeOffsetFlag = 0x80000000u;
constexpr std::string_view kPackPrefix = "pack-";
constexpr std::string_view kIndexSuffix = ".idx";

uint32_t wordOf(ReaderInput& input) { return readBigEndian32(input.take(kWordBytes)); }

uint64_t objectCount(const IndexHeader& header) { return header.fanout[kFanoutEntries - 1]; }

std::string_view mappedBytes(const FileReader& reader, uint64_t offset, uint64_t n) {
  if (!reader.frHandle) throw FatalError("unexpected end of file");
  return reader.frHandle->bytesAt(offset, n);
}

// The 20 raw bytes of the k-th name of the whole table.
std::string_view indexNameBytesAt(const FileReader& reader, uint64_t k) {
  return mappedBytes(reader, kIndexNamesStart + kRefBytes * k, kRefBytes);
}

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

// The first whole-table index in [lo, hi) whose name is not `below` (names are sorted).
template <typename Below>
uint64_t firstNotBelow(const FileReader& reader, uint64_t lo, uint64_t hi, Below&& below) {
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (below(indexNameAt(reader, mid))) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
}  // namespace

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

FileReader indexOpenFile(std::string_view gitDir, const Ref& packRef) {
  return fileReaderNew(SharedFile::load(packIndexPath(gitDir, packRef)));
}

uint32_t indexBucketSize(const IndexHeader& header, int64_t b) {
  if (b < 0 || b >= kFanoutEntries) return 0;
  return b == 0 ? header.fanout[0] : header.fanout[b] - header.fanout[b - 1];
}

uint32_t indexBucketStart(const IndexHeader& header, int b) { return b == 0 ? 0 : header.fanout[b - 1]; }

Ref indexNameAt(const FileReader& reader, uint64_t k) { return refFromBinary(indexNameBytesAt(reader, k)); }

std::optional<uint64_t> indexLookupRef(const IndexHeader& header, const FileReader& reader, const Ref& ref,
                                       uint32_t* crc) {
  int b = refFirstByte(ref);
  uint64_t lo = indexBucketStart(header, b);
  const uint64_t bucketEnd = lo + indexBucketSize(header, b);
  uint64_t hi = bucketEnd;
  // The hot path of every object read: the probes compare the index bytes in
  // place instead of building a Ref per probe.
  const std::string_view wanted(reinterpret_cast<const char*>(ref.bytes.data()), kRefBytes);
  auto before = [&](uint64_t k) { return nameBefore(indexNameBytesAt(reader, k), wanted); };
  // Names are hashes, spread evenly over the bucket's range, so the wanted
  // name's share of that range points close to its place: a bisection from
  // there touches a few neighbouring cache lines where one over the whole
  // bucket misses the cache at each of its first probes. The guess is only
  // bracketed by steps that double, so an uneven table costs at most twice
  // the probes. Either way [lo, hi) keeps every name before `wanted` left of
  // lo and every other right of hi, so the answer is the same first of equal
  // names.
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
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (before(mid)) lo = mid + 1;
    else hi = mid;
  }
  // The first of equal names, as a scan in file order would find.
  if (lo == bucketEnd || indexNameBytesAt(reader, lo) != wanted) return std::nullopt;
  const uint64_t k = lo;
  uint64_t n = objectCount(header);
  uint64_t crcStart = kIndexNamesStart + kRefBytes * n;
  if (crc) *crc = readBigEndian32(mappedBytes(reader, crcStart + kWordBytes * k, kWordBytes));
  uint64_t offsetsStart = crcStart + kWordBytes * n;
  uint32_t word = readBigEndian32(mappedBytes(reader, offsetsStart + kWordBytes * k, kWordBytes));
  if (!(word & kLargeOffsetFlag)) return word;
  uint64_t largeStart = offsetsStart + kWordBytes * n;
  uint64_t slot = word & ~kLargeOffsetFlag;
  return readBigEndian64(mappedBytes(reader, largeStart + kLargeOffsetBytes * slot, kLargeOffsetBytes));
}

std::vector<Ref> indexLookupPrefix(const IndexHeader& header, const FileReader& reader, std::string_view prefix) {
  int b = prefixBucket(prefix);
  uint64_t start = indexBucketStart(header, b);
  uint64_t end = start + indexBucketSize(header, b);
  // Names are sorted, so the matches are one run: skip the names the prefix
  // sorts after, then take names while they start with it.
  uint64_t k = firstNotBelow(reader, start, end, [&](const Ref& name) { return refHasHexPrefix(prefix, name) > 0; });
  std::vector<Ref> matches;
  for (; k < end; ++k) {
    Ref name = indexNameAt(reader, k);
    if (refHasHexPrefix(prefix, name) != 0) break;
    matches.push_back(name);
  }
  std::reverse(matches.begin(), matches.end());
  return matches;
}

}  // namespace kelvora::git
