#include "git/graph/commit_graph.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "git/io/big_endian.h"
#include "git/io/warning_log.h"
#include "git/layout/git_dir_paths.h"
#include "text/fatal_error.h"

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
constexpr uint32_t kChunkBase = 0x42415345;        // "BASE"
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
constexpr std::string_view kChainFile = "objects/info/commit-graphs/commit-graph-chain";
constexpr std::string_view kLayerPrefix = "graph-";
constexpr std::string_view kLayerSuffix = ".graph";
// No chain git writes is longer; its file is a line per layer.
constexpr size_t kMaxLayers = 512;
constexpr uint64_t kChainFileCap = kMaxLayers * (kRefHexDigits + 1);
constexpr std::string_view kChecksumWarning = "commit-graph: checksum mismatch, the file is not used";
// The file ends in the SHA-1 of every byte before it.
constexpr size_t kChecksumBytes = kRefBytes;

// Bytes summed at a time by the checks, between looks at whether the graph is going.
constexpr uint64_t kCheckPiece = uint64_t{1} << 20;

// Whether the file ends in the SHA-1 of the bytes before it, all of them
// there; absent when `stopping` turned true first.
std::optional<bool> checksumHolds(const LazyFile& bytes, const std::atomic<bool>& stopping) {
  if (bytes.size() < kChecksumBytes) return false;
  const uint64_t content = bytes.size() - kChecksumBytes;
  Sha1 sha;
  for (uint64_t at = 0; at < content; at += kCheckPiece) {
    if (stopping.load(std::memory_order_relaxed)) return std::nullopt;
    sha.update(bytes.view(at, std::min(kCheckPiece, content - at)));
  }
  const std::string_view stored = bytes.view(content, kChecksumBytes);
  return refToBinary(sha.finish()) == stored && bytes.whole();
}

// Where the chunks lie: offsets in the file, each end 0 for a chunk absent.
struct Chunks {
  uint64_t fanout = 0, names = 0, data = 0, fanoutEnd = 0, namesEnd = 0, dataEnd = 0;
  uint64_t ends = 0, endsEnd = 0, filters = 0, filtersEnd = 0;
  uint64_t base = 0, baseEnd = 0;
};

// The chunk table of a file with a sound header; absent when it reaches past the file.
std::optional<Chunks> chunkTable(const LazyFile& bytes) {
  const size_t chunks = uint8_t(*bytes.at(6, 1));
  if (bytes.size() < kHeaderBytes + (chunks + 1) * kChunkEntryBytes) return std::nullopt;
  const std::string_view table = bytes.view(kHeaderBytes, (chunks + 1) * kChunkEntryBytes);
  Chunks out;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t entry = i * kChunkEntryBytes;
    const uint32_t id = readBigEndian32(table.substr(entry, kWordBytes));
    const uint64_t start = readBigEndian64(table.substr(entry + kWordBytes, 8));
    const uint64_t end = readBigEndian64(table.substr(entry + kChunkEntryBytes + kWordBytes, 8));
    if (start > end || end > bytes.size()) return std::nullopt;
    if (id == kChunkFanout) out.fanout = start, out.fanoutEnd = end;
    if (id == kChunkNames) out.names = start, out.namesEnd = end;
    if (id == kChunkData) out.data = start, out.dataEnd = end;
    if (id == kChunkFilterEnds) out.ends = start, out.endsEnd = end;
    if (id == kChunkFilters) out.filters = start, out.filtersEnd = end;
    if (id == kChunkBase) out.base = start, out.baseEnd = end;
  }
  return out;
}

// The number of commits of a sound fan-out; absent when it is not one.
std::optional<uint32_t> fanoutCount(const LazyFile& bytes, const Chunks& chunks) {
  if (chunks.fanoutEnd - chunks.fanout != kFanoutEntries * kWordBytes) return std::nullopt;
  const std::string_view fanout = bytes.view(chunks.fanout, kFanoutEntries * kWordBytes);
  uint32_t previous = 0;
  for (size_t b = 0; b < kFanoutEntries; ++b) {
    const uint32_t count = readBigEndian32(fanout.substr(b * kWordBytes, kWordBytes));
    if (count < previous) return std::nullopt;
    previous = count;
  }
  return previous;
}

// Whether BIDX and BDAT have the sizes and the header of `count` filters
// git could have written (their ends are checked with the whole file).
bool filtersFit(const LazyFile& bytes, uint64_t count, const Chunks& chunks) {
  if (chunks.endsEnd == 0 || chunks.filtersEnd == 0 || chunks.endsEnd - chunks.ends != count * kWordBytes) {
    return false;
  }
  if (chunks.filtersEnd - chunks.filters < kFilterHeaderBytes) return false;
  const uint32_t version = readBigEndian32(bytes.view(chunks.filters, kWordBytes));
  const uint32_t hashes = readBigEndian32(bytes.view(chunks.filters + kWordBytes, kWordBytes));
  return version != 0 && version <= kMaxFilterHashVersion && hashes != 0 && hashes <= kMaxHashesPerPath;
}

// Whether the BASE chunk of a layer names exactly `below`, in order.
bool baseNames(const LazyFile& bytes, const Chunks& chunks, const std::vector<Ref>& below) {
  if (below.empty()) return chunks.baseEnd == 0;
  if (chunks.baseEnd - chunks.base != below.size() * kRefBytes) return false;
  for (size_t i = 0; i < below.size(); ++i) {
    if (bytes.view(chunks.base + i * kRefBytes, kRefBytes) != refToBinary(below[i])) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const CommitGraph> CommitGraph::parse(std::optional<std::string_view> content) {
  if (!content) return std::make_shared<const CommitGraph>();
  return fromBytes(std::make_unique<LazyFile>(*content));
}

std::shared_ptr<const CommitGraph> CommitGraph::open(const std::string& path) {
  std::shared_ptr<const SharedFile> file = SharedFile::openIfExists(path);
  if (!file) return std::make_shared<const CommitGraph>();
  return fromBytes(std::make_unique<LazyFile>(std::move(file)));
}

std::shared_ptr<const CommitGraph> CommitGraph::openChain(const std::string& chainPath) {
  auto empty = std::make_shared<const CommitGraph>();
  std::optional<std::string> chain = readFileIfExists(chainPath, kChainFileCap);
  if (!chain) return empty;
  const std::string folder = chainPath.substr(0, chainPath.rfind('/') + 1);
  std::vector<Ref> below;
  std::vector<Layer> layers;
  std::string_view lines = *chain;
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view hex = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    if (hex.size() != kRefHexDigits || !isAllHexText(hex)) return empty;
    const Ref name = refFromHexString(hex);
    std::shared_ptr<const SharedFile> file =
        SharedFile::openIfExists(folder + std::string(kLayerPrefix) + std::string(hex) + std::string(kLayerSuffix));
    if (!file) return empty;  // a chain being replaced: its next reading finds the new one
    std::optional<Layer> layer = layerOf(std::make_unique<LazyFile>(std::move(file)), below);
    if (!layer) return empty;
    layer->base = layers.empty() ? 0 : layers.back().base + layers.back().count;
    if (layer->base > UINT32_MAX - layer->count) return empty;
    layers.push_back(std::move(*layer));
    below.push_back(name);
  }
  if (layers.empty()) return empty;
  return fromLayers(std::move(layers));
}

std::optional<CommitGraph::Layer> CommitGraph::layerOf(std::unique_ptr<LazyFile> bytes, const std::vector<Ref>& below) {
  if (bytes->size() < kHeaderBytes) return std::nullopt;
  const std::string_view header = bytes->view(0, kHeaderBytes);
  if (header.substr(0, 4) != kSignature || uint8_t(header[4]) != kVersion || uint8_t(header[5]) != kHashVersionSha1 ||
      uint8_t(header[7]) != below.size()) {
    return std::nullopt;
  }
  const std::optional<Chunks> chunks = chunkTable(*bytes);
  const std::optional<uint32_t> count = chunks ? fanoutCount(*bytes, *chunks) : std::nullopt;
  if (!count || chunks->namesEnd - chunks->names != uint64_t{*count} * kRefBytes ||
      chunks->dataEnd - chunks->data != uint64_t{*count} * kDataRowBytes || !baseNames(*bytes, *chunks, below)) {
    // Whatever made the file unusable, a damaged one is worth a warning.
    if (checksumHolds(*bytes, std::atomic<bool>(false)) == false) logWarning(kChecksumWarning);
    return std::nullopt;
  }
  Layer layer;
  layer.count = *count;
  layer.fanout = chunks->fanout;
  layer.names = chunks->names;
  layer.data = chunks->data;
  if (filtersFit(*bytes, *count, *chunks)) {
    layer.filterEnds = chunks->ends;
    layer.filters = chunks->filters + kFilterHeaderBytes;
    layer.filterBytes = chunks->filtersEnd - layer.filters;
    layer.hashes = readBigEndian32(bytes->view(chunks->filters + kWordBytes, kWordBytes));
  }
  layer.bytes = std::move(bytes);
  return layer;
}

std::shared_ptr<const CommitGraph> CommitGraph::fromBytes(std::unique_ptr<LazyFile> bytes) {
  std::optional<Layer> layer = layerOf(std::move(bytes), {});
  if (!layer) return std::make_shared<const CommitGraph>();
  std::vector<Layer> layers;
  layers.push_back(std::move(*layer));
  return fromLayers(std::move(layers));
}

std::shared_ptr<const CommitGraph> CommitGraph::fromLayers(std::vector<Layer> layers) {
  auto graph = std::make_shared<CommitGraph>();
  graph->count_ = layers.back().base + layers.back().count;
  for (const Layer& layer : layers) graph->filtered_ = graph->filtered_ || layer.filters != 0;
  graph->layers_ = std::move(layers);
  graph->verdict_.store(Verdict::Pending, std::memory_order_relaxed);
  try {
    graph->checker_ = std::thread([checked = graph.get()] { checked->check(); });
  } catch (const std::system_error&) {
    graph->check();  // no thread to be had: the checks end before the graph serves
    return graph;
  }
  try {
    graph->loader_ = std::thread([loaded = graph.get()] { loaded->loadAhead(); });
  } catch (const std::system_error&) {
    // Reading ahead only hastens the checks, which read what they need themselves.
  }
  return graph;
}

CommitGraph::~CommitGraph() {
  stopping_.store(true, std::memory_order_relaxed);
  if (checker_.joinable()) checker_.join();
  if (loader_.joinable()) loader_.join();
}

// The checks hash a piece while this reads the next: reading and hashing
// each take about as long, so the verdict comes in about half the time.
void CommitGraph::loadAhead() const {
  auto load = [&](const LazyFile& bytes, uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to && !stopping_.load(std::memory_order_relaxed); at += kCheckPiece) {
      bytes.at(at, std::min(kCheckPiece, to - at));
    }
  };
  // A walk steps on the rows and their filters at random places from the
  // start: those come first, so that it rarely reads a page itself; the
  // checks read the names meanwhile, then find the rest read.
  for (const Layer& layer : layers_) {
    load(*layer.bytes, layer.data, layer.data + uint64_t{layer.count} * kDataRowBytes);
    if (layer.filterEnds != 0) {
      load(*layer.bytes, layer.filterEnds, layer.filterEnds + uint64_t{layer.count} * kWordBytes);
      load(*layer.bytes, layer.filters, layer.filters + layer.filterBytes);
    }
  }
  for (const Layer& layer : layers_) load(*layer.bytes, 0, layer.bytes->size());
}

bool CommitGraph::trusted() const {
  Verdict verdict = verdict_.load(std::memory_order_acquire);
  while (verdict == Verdict::Pending) {
    verdict_.wait(Verdict::Pending, std::memory_order_acquire);
    verdict = verdict_.load(std::memory_order_acquire);
  }
  if (failure_) std::rethrow_exception(failure_);
  return verdict == Verdict::Trusted;
}

void CommitGraph::check() const {
  bool sound = false;
  try {
    sound = checkedWhole();
  } catch (const FatalError&) {
    // No digest to be had: a graph not checked is not used.
    sound = false;
  } catch (const std::bad_alloc&) {
    // Nobody waits on this thread for an error: the request that asks for
    // the verdict is the one that fails with it.
    failure_ = std::current_exception();
  }
  verdict_.store(sound ? Verdict::Trusted : Verdict::Refused, std::memory_order_release);
  verdict_.notify_all();
}

bool CommitGraph::checkedWhole() const {
  for (const Layer& layer : layers_) {
    if (!checkedWhole(layer)) return false;
  }
  return true;
}

bool CommitGraph::checkedWhole(const Layer& layer) const {
  // A flipped byte in the filters would skip commits that changed the path;
  // the checksum finds it before any answer from the rows is given.
  const std::optional<bool> sum = checksumHolds(*layer.bytes, stopping_);
  if (!sum) return false;
  if (!*sum) {
    logWarning(kChecksumWarning);
    return false;
  }
  // A parent lies in the layer or below it.
  const uint64_t rows = uint64_t{layer.base} + layer.count;
  for (uint64_t row = 0; row < layer.count; ++row) {
    const uint32_t parent = word(layer, layer.data + row * kDataRowBytes + kFirstParentOffset);
    if (parent != kParentNone && parent >= rows) return false;
  }
  if (layer.filters == 0) return true;
  uint32_t previous = 0;
  for (uint64_t row = 0; row < layer.count; ++row) {
    const uint32_t end = word(layer, layer.filterEnds + row * kWordBytes);
    if (end < previous) return false;
    previous = end;
  }
  return previous <= layer.filterBytes;
}

uint32_t CommitGraph::word(const Layer& layer, uint64_t at) {
  return readBigEndian32(layer.bytes->view(at, kWordBytes));
}

std::optional<uint32_t> CommitGraph::position(const Ref& commit) const {
  const int first = refFirstByte(commit);
  for (const Layer& layer : layers_) {
    // The fan-out was found sound when the graph opened, and its bytes are never read again.
    uint32_t lo = first == 0 ? 0 : word(layer, layer.fanout + (first - 1) * kWordBytes);
    uint32_t hi = word(layer, layer.fanout + first * kWordBytes);
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const int order = std::memcmp(layer.bytes->at(layer.names + uint64_t{mid} * kRefBytes, kRefBytes),
                                    commit.bytes.data(), kRefBytes);
      if (order == 0) return layer.base + mid;
      if (order < 0) lo = mid + 1;
      else hi = mid;
    }
  }
  return std::nullopt;
}

Ref CommitGraph::commitAt(uint32_t position) const {
  if (position >= count_) return Ref{};
  const Layer& layer = layerAt(position);
  return refFromBinary(layer.bytes->view(layer.names + uint64_t{position - layer.base} * kRefBytes, kRefBytes));
}

Ref CommitGraph::treeAt(uint32_t position) const {
  if (position >= count_) return Ref{};
  const Layer& layer = layerAt(position);
  return refFromBinary(layer.bytes->view(layer.data + uint64_t{position - layer.base} * kDataRowBytes, kRefBytes));
}

std::optional<uint32_t> CommitGraph::firstParentAt(uint32_t position) const {
  if (position >= count_) return std::nullopt;
  const Layer& layer = layerAt(position);
  const uint32_t parent =
      word(layer, layer.data + uint64_t{position - layer.base} * kDataRowBytes + kFirstParentOffset);
  if (parent == kParentNone || parent >= layer.base + layer.count) return std::nullopt;
  // A walk down first parents asks for the parent's row and filter next;
  // rows lie in name order, all over the file, so each step would wait for
  // memory. Loading them now overlaps that wait with the rest of this step.
  const Layer& next = parent >= layer.base ? layer : layerAt(parent);
  const uint64_t row = parent - next.base;
  next.bytes->prefetch(next.data + row * kDataRowBytes + kFirstParentOffset);
  if (next.filterEnds != 0) next.bytes->prefetch(next.filterEnds + row * kWordBytes);
  return parent;
}

bool CommitGraph::mayChangePath(uint32_t position, const std::vector<ChangedPathKey>& keys) const {
  if (!filtered_ || position >= count_) return true;
  const Layer& layer = layerAt(position);
  if (layer.filters == 0) return true;
  const uint32_t row = position - layer.base;
  // The ends are checked with the whole file: until then they are only kept inside the filters.
  const uint64_t end =
      std::min<uint64_t>(word(layer, layer.filterEnds + uint64_t{row} * kWordBytes), layer.filterBytes);
  const uint64_t begin =
      row == 0 ? 0 : std::min<uint64_t>(word(layer, layer.filterEnds + uint64_t{row - 1} * kWordBytes), end);
  const std::string_view filter = layer.bytes->view(layer.filters + begin, end - begin);
  for (const ChangedPathKey& key : keys) {
    if (!filterMayHold(filter, layer.hashes, key)) return false;
  }
  return true;
}

CommitGraphCache::CommitGraphCache()
    : file_(StampedFile<CommitGraph>::Loading{},
            [](const std::string& path, bool exists) {
              return exists ? CommitGraph::open(path) : CommitGraph::parse(std::nullopt);
            }),
      chain_(StampedFile<CommitGraph>::Loading{},
             [](const std::string& path, bool exists) {
               return exists ? CommitGraph::openChain(path) : CommitGraph::parse(std::nullopt);
             }),
      empty_(CommitGraph::parse(std::nullopt)) {}

std::shared_ptr<const CommitGraph> CommitGraphCache::get(std::string_view gitDir) {
  // As git reads them: the single file where there is one, else the chain.
  std::shared_ptr<const CommitGraph> graph = file_.get(pathJoin(gitDir, kGraphFile));
  if (graph->size() == 0) graph = chain_.get(pathJoin(gitDir, kChainFile));
  // Its walks would only be walked again on the objects.
  return graph->refused() ? empty_ : graph;
}

}  // namespace kelvora::git
