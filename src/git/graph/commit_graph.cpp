#include "git/graph/commit_graph.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "git/io/big_endian.h"
#include "git/io/warning_log.h"
#include "git/layout/git_dir_paths.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSignature = "CGPH";
constexpr uint8_t kVersion = 1;
constexpr uint8_t kHashVersionSha1 = 1;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kChunkEntryBytes = 12;  // 4-byte id, 8-byte offset
constexpr uint32_t kChunkFanout = 0x4f494446;  // "OIDF"
constexpr uint32_t kChunkNames = 0x4f49444c;   // "OIDL"
constexpr uint32_t kChunkData = 0x43444154;    // "CDAT"
constexpr uint32_t kChunkFilterEnds = 0x42494458;  // "BIDX"
constexpr uint32_t kChunkFilters = 0x42444154;     // "BDAT"
constexpr size_t kFilterHeaderBytes = 3 * 4;        // hash version, hashes per path, bits per entry
constexpr uint32_t kMaxFilterHashVersion = 2;
constexpr uint32_t kMaxHashesPerPath = 64;
constexpr size_t kFanoutEntries = 256;
constexpr size_t kWordBytes = 4;
// A data row: root tree, first parent, second parent, generation and time.
constexpr size_t kDataRowBytes = kRefBytes + 4 * kWordBytes;
constexpr size_t kFirstParentOffset = kRefBytes;
constexpr uint32_t kParentNone = 0x70000000;

constexpr std::string_view kGraphFile = "objects/info/commit-graph";
// The file ends in the SHA-1 of every byte before it.
constexpr size_t kChecksumBytes = kRefBytes;

bool checksumHolds(std::string_view bytes) {
  if (bytes.size() < kChecksumBytes) return false;
  const std::string_view content = bytes.substr(0, bytes.size() - kChecksumBytes);
  Sha1 sha;
  sha.update(content);
  return refToBinary(sha.finish()) == bytes.substr(content.size());
}

uint32_t word(std::string_view bytes, size_t at) { return readBigEndian32(bytes.substr(at, kWordBytes)); }

// Whether BIDX at [ends, endsEnd) and BDAT at [filters, filtersEnd) form
// `count` filters git could have written.
bool soundFilters(std::string_view bytes, uint64_t count, size_t ends, size_t endsEnd, size_t filters,
                  size_t filtersEnd) {
  if (endsEnd == 0 || filtersEnd == 0 || endsEnd - ends != count * kWordBytes) return false;
  if (filtersEnd - filters < kFilterHeaderBytes) return false;
  const uint32_t version = word(bytes, filters);
  const uint32_t hashes = word(bytes, filters + kWordBytes);
  if (version == 0 || version > kMaxFilterHashVersion || hashes == 0 || hashes > kMaxHashesPerPath) return false;
  uint32_t previous = 0;
  for (uint64_t row = 0; row < count; ++row) {
    const uint32_t end = word(bytes, ends + row * kWordBytes);
    if (end < previous) return false;
    previous = end;
  }
  return previous <= filtersEnd - filters - kFilterHeaderBytes;
}

}  // namespace

std::shared_ptr<const CommitGraph> CommitGraph::parse(std::optional<std::string_view> content) {
  auto empty = std::make_shared<const CommitGraph>();
  if (!content) return empty;
  const std::string_view bytes = *content;
  if (bytes.size() < kHeaderBytes || bytes.substr(0, 4) != kSignature || uint8_t(bytes[4]) != kVersion ||
      uint8_t(bytes[5]) != kHashVersionSha1 || bytes[7] != 0) {
    return empty;
  }
  // A flipped byte in the filters would skip commits that changed the path;
  // the checksum finds it before any row is trusted.
  if (!checksumHolds(bytes)) {
    logWarning("commit-graph: checksum mismatch, the file is not used");
    return empty;
  }
  const size_t chunks = uint8_t(bytes[6]);
  if (bytes.size() < kHeaderBytes + (chunks + 1) * kChunkEntryBytes) return empty;
  size_t fanout = 0, names = 0, data = 0, fanoutEnd = 0, namesEnd = 0, dataEnd = 0;
  size_t ends = 0, endsEnd = 0, filters = 0, filtersEnd = 0;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t entry = kHeaderBytes + i * kChunkEntryBytes;
    const uint32_t id = word(bytes, entry);
    const uint64_t start = readBigEndian64(bytes.substr(entry + kWordBytes, 8));
    const uint64_t end = readBigEndian64(bytes.substr(entry + kChunkEntryBytes + kWordBytes, 8));
    if (start > end || end > bytes.size()) return empty;
    if (id == kChunkFanout) fanout = start, fanoutEnd = end;
    if (id == kChunkNames) names = start, namesEnd = end;
    if (id == kChunkData) data = start, dataEnd = end;
    if (id == kChunkFilterEnds) ends = start, endsEnd = end;
    if (id == kChunkFilters) filters = start, filtersEnd = end;
  }
  if (fanoutEnd - fanout != kFanoutEntries * kWordBytes || namesEnd == 0 || dataEnd == 0) return empty;
  uint32_t previous = 0;
  for (size_t b = 0; b < kFanoutEntries; ++b) {
    const uint32_t count = word(bytes, fanout + b * kWordBytes);
    if (count < previous) return empty;
    previous = count;
  }
  const uint64_t count = previous;
  if (namesEnd - names != count * kRefBytes || dataEnd - data != count * kDataRowBytes) return empty;
  for (uint64_t row = 0; row < count; ++row) {
    const uint32_t parent = word(bytes, data + row * kDataRowBytes + kFirstParentOffset);
    if (parent != kParentNone && parent >= count) return empty;
  }
  auto graph = std::make_shared<CommitGraph>();
  graph->bytes_ = std::string(bytes);
  graph->count_ = static_cast<uint32_t>(count);
  graph->fanout_ = fanout;
  graph->names_ = names;
  graph->data_ = data;
  if (soundFilters(bytes, count, ends, endsEnd, filters, filtersEnd)) {
    graph->filterEnds_ = ends;
    graph->filters_ = filters + kFilterHeaderBytes;
    graph->hashes_ = word(bytes, filters + kWordBytes);
  }
  return graph;
}

std::optional<uint32_t> CommitGraph::position(const Ref& commit) const {
  if (count_ == 0) return std::nullopt;
  const std::string_view bytes = bytes_;
  const int first = refFirstByte(commit);
  uint32_t lo = first == 0 ? 0 : word(bytes, fanout_ + (first - 1) * kWordBytes);
  uint32_t hi = word(bytes, fanout_ + first * kWordBytes);
  const std::string_view wanted(reinterpret_cast<const char*>(commit.bytes.data()), kRefBytes);
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const int order = std::memcmp(bytes.data() + names_ + size_t{mid} * kRefBytes, wanted.data(), kRefBytes);
    if (order == 0) return mid;
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return std::nullopt;
}

Ref CommitGraph::commitAt(uint32_t position) const {
  return refFromBinary(std::string_view(bytes_).substr(names_ + size_t{position} * kRefBytes, kRefBytes));
}

Ref CommitGraph::treeAt(uint32_t position) const {
  return refFromBinary(std::string_view(bytes_).substr(data_ + size_t{position} * kDataRowBytes, kRefBytes));
}

std::optional<uint32_t> CommitGraph::firstParentAt(uint32_t position) const {
  const uint32_t parent = word(bytes_, data_ + size_t{position} * kDataRowBytes + kFirstParentOffset);
  if (parent == kParentNone) return std::nullopt;
  // A walk down first parents asks for the parent's row and filter next;
  // rows lie in name order, all over the file, so each step would wait for
  // memory. Loading them now overlaps that wait with the rest of this step.
  if (parent < count_) {
    __builtin_prefetch(bytes_.data() + data_ + size_t{parent} * kDataRowBytes + kFirstParentOffset);
    if (filterEnds_ != 0) __builtin_prefetch(bytes_.data() + filterEnds_ + size_t{parent} * kWordBytes);
  }
  return parent;
}

bool CommitGraph::mayChangePath(uint32_t position, const std::vector<ChangedPathKey>& keys) const {
  if (filters_ == 0) return true;
  const std::string_view bytes = bytes_;
  const uint32_t begin = position == 0 ? 0 : word(bytes, filterEnds_ + size_t{position - 1} * kWordBytes);
  const uint32_t end = word(bytes, filterEnds_ + size_t{position} * kWordBytes);
  const std::string_view filter = bytes.substr(filters_ + begin, end - begin);
  for (const ChangedPathKey& key : keys) {
    if (!filterMayHold(filter, hashes_, key)) return false;
  }
  return true;
}

CommitGraphCache::CommitGraphCache() : file_(CommitGraph::parse) {}

std::shared_ptr<const CommitGraph> CommitGraphCache::get(std::string_view gitDir) {
  return file_.get(pathJoin(gitDir, kGraphFile));
}

}  // namespace kelvora::git
