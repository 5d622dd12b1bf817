// Inflate and delta application on a pack made by the real git: a text file
// of about 200 KiB edited in many commits, repacked with long delta chains.
// Set BENCH_PACK_REPO to a git directory to measure its first pack instead.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "git/store/delta_model.h"
#include "git/layout/git_paths.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_file.h"
#include "git/store/pack_index.h"

namespace {

using namespace kelvora::git;

constexpr int kCommits = 120;
constexpr int kLines = 5000;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A temporary repository made with git, removed at exit.
struct Fixture {
  std::filesystem::path root;
  std::string gitDir;
  Ref pack;
  std::vector<PackedObjectInfo> entries;    // file order
  std::vector<std::string> bodies;          // as stored
  std::vector<std::string> data;            // rebuilt objects
  std::vector<size_t> deltaOrder;           // delta entries, each after its base
  std::map<uint64_t, size_t> byOffset;
  size_t deepest = 0;                        // entry with the longest chain
  std::vector<size_t> deepestChain;          // from it down to its base

  Fixture() {
    if (const char* repo = std::getenv("BENCH_PACK_REPO")) {
      gitDir = repo;
    } else {
      char pattern[] = "/tmp/kelvora-bench-pack-XXXXXX";
      if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
      root = pattern;
      makeHistory();
      gitDir = (root / ".git").string();
    }
    pack = packEnumerate(gitDir).at(0).ref();
    load();
  }
  ~Fixture() {
    if (!root.empty()) std::filesystem::remove_all(root);
  }

  void makeHistory() {
    std::string git = "cd " + root.string() +
                      " && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=B -c user.email=b@x "
                      "-c gc.auto=0 ";
    run(git + "init -q");
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) lines.push_back("line " + std::to_string(i) + " some text of the file " + std::to_string(i * 7919 % 1000) + "\n");
    for (int c = 0; c < kCommits; ++c) {
      for (int k = 0; k < 4; ++k) lines[(c * 613 + k * 1201) % lines.size()] = "edited in commit " + std::to_string(c) + "\n";
      std::ofstream out(root / "big.txt", std::ios::binary);
      for (const std::string& line : lines) out << line;
      out.close();
      run(git + "add big.txt && " + git + "commit -q -m c" + std::to_string(c));
    }
    run(git + "repack -adfq --depth=50 --window=250");
  }

  void load() {
    packForEachEntry(gitDir, pack, packReadHeader(gitDir, pack), [&](const PackedObjectInfo& info, const std::string& body) {
      byOffset[info.poiOffset] = entries.size();
      entries.push_back(info);
      bodies.push_back(body);
    });
    std::shared_ptr<const PackIndex> index = openIndex();
    data.resize(entries.size());
    std::vector<int> depth(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); ++i) {
      std::vector<size_t> chain;
      size_t at = i;
      while (depth[at] < 0 && entries[at].poiExtra) {
        chain.push_back(at);
        at = baseOf(*index, at);
      }
      if (depth[at] < 0) {
        data[at] = bodies[at];
        depth[at] = 0;
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        data[*it] = deltaApply(data[at], *deltaRead(bodies[*it]));
        depth[*it] = depth[at] + 1;
        deltaOrder.push_back(*it);
        at = *it;
      }
    }
    for (size_t i = 0; i < entries.size(); ++i) {
      if (depth[i] > depth[deepest]) deepest = i;
    }
    for (size_t at = deepest;; at = baseOf(*index, at)) {
      deepestChain.push_back(at);
      if (!entries[at].poiExtra) break;
    }
  }

  std::shared_ptr<const PackIndex> openIndex() const {
    return PackIndex::open(SharedFile::open(packIndexPath(gitDir, pack)), std::make_shared<IndexPageCache>());
  }

  size_t baseOf(const PackIndex& index, size_t at) const {
    const PackedObjectInfo& info = entries[at];
    if (const auto* ofs = std::get_if<PtrOfs>(&*info.poiExtra)) return byOffset.at(info.poiOffset - ofs->distance);
    return byOffset.at(index.lookup(std::get<PtrRef>(*info.poiExtra).ref)->offset);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Header decoding and one inflate pass for every entry of the pack.
void BM_InflateEveryEntry(benchmark::State& state) {
  Fixture& f = fixture();
  FileReader reader = packOpen(f.gitDir, f.pack);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const PackedObjectInfo& info : f.entries) {
      auto entry = packReadEntryHeaderAt(reader, info.poiOffset);
      bytes += static_cast<int64_t>(entry.second.size());
      benchmark::DoNotOptimize(entry);
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["entries"] = static_cast<double>(f.entries.size());
}
BENCHMARK(BM_InflateEveryEntry)->Unit(benchmark::kMillisecond);

// The zlib stream of every entry, as a view of the pack held in memory, and its inflated size.
struct Stream {
  std::string_view bytes;
  uint64_t size;
};

// Bodies of at most `maxSize` bytes inflated (all of them for 0).
std::vector<Stream> entryStreams(Fixture& f, FileReader& reader, int64_t maxSize) {
  std::vector<Stream> streams;
  for (const PackedObjectInfo& info : f.entries) {
    if (maxSize > 0 && info.poiActualSize > static_cast<uint64_t>(maxSize)) continue;
    fileReaderSeek(reader, info.poiOffset);
    fileReaderParse(reader, packEntryHeaderParser);
    if (info.poiType == ObjectType::TypeDeltaOff) fileReaderParse(reader, continuationBytesParser);
    if (info.poiType == ObjectType::TypeDeltaRef) fileReaderGetBytes(reader, kRefBytes);
    uint64_t start = fileReaderGetPos(reader);
    streams.push_back({reader.file()->bytes().substr(start, info.poiOffset + info.poiSize - start), info.poiActualSize});
  }
  return streams;
}

// One-shot inflate of every entry body with zlib: one stream per body, the
// whole input and an output buffer of the known size, Z_FINISH.
void BM_OneShotZlib(benchmark::State& state) {
  Fixture& f = fixture();
  FileReader reader = fileReaderNew(SharedFile::load(packFilePath(f.gitDir, f.pack)));
  std::vector<Stream> streams = entryStreams(f, reader, state.range(0));
  int64_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    for (const Stream& s : streams) {
      out.resize(s.size);
      z_stream zs{};
      inflateInit2(&zs, 15);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.bytes.data()));
      zs.avail_in = static_cast<uInt>(s.bytes.size());
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
      inflateEnd(&zs);
      bytes += static_cast<int64_t>(s.size);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["bodies"] = static_cast<double>(streams.size());
}
// All bodies, then the small ones only (most delta bodies), where the cost
// of setting up each stream counts most.
BENCHMARK(BM_OneShotZlib)->Arg(0)->Arg(256)->Unit(benchmark::kMicrosecond);

// The same bodies with libdeflate's whole-buffer decompressor.
void BM_OneShotLibdeflate(benchmark::State& state) {
  Fixture& f = fixture();
  FileReader reader = fileReaderNew(SharedFile::load(packFilePath(f.gitDir, f.pack)));
  std::vector<Stream> streams = entryStreams(f, reader, state.range(0));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  int64_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    for (const Stream& s : streams) {
      out.resize(s.size);
      size_t consumed = 0;
      if (libdeflate_zlib_decompress_ex(d, s.bytes.data(), s.bytes.size(), out.data(), out.size(), &consumed,
                                        nullptr) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("libdeflate failed");
      }
      bytes += static_cast<int64_t>(s.size);
      benchmark::DoNotOptimize(out.data());
    }
  }
  libdeflate_free_decompressor(d);
  state.SetBytesProcessed(bytes);
  state.counters["bodies"] = static_cast<double>(streams.size());
}
BENCHMARK(BM_OneShotLibdeflate)->Arg(0)->Arg(256)->Unit(benchmark::kMicrosecond);

// Every delta entry rebuilt by `apply(base, body)`, its base already rebuilt.
template <typename Apply>
void applyEveryDelta(benchmark::State& state, Apply apply) {
  Fixture& f = fixture();
  std::shared_ptr<const PackIndex> index = f.openIndex();
  std::vector<size_t> bases;
  for (size_t i : f.deltaOrder) bases.push_back(f.baseOf(*index, i));
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < f.deltaOrder.size(); ++k) {
      std::string result = apply(f.data[bases[k]], f.bodies[f.deltaOrder[k]]);
      bytes += static_cast<int64_t>(result.size());
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["deltas"] = static_cast<double>(f.deltaOrder.size());
}

// deltaPlan + deltaApplyPlan, as the object store applies deltas.
void BM_ApplyEveryDelta(benchmark::State& state) {
  applyEveryDelta(state, [](std::string_view base, std::string_view body) {
    return deltaApplyPlan(base, *deltaPlan(body));
  });
}
BENCHMARK(BM_ApplyEveryDelta)->Unit(benchmark::kMillisecond);

// The same through the parsed form: deltaRead + deltaApply.
void BM_ApplyEveryParsedDelta(benchmark::State& state) {
  applyEveryDelta(state, [](std::string_view base, std::string_view body) {
    return deltaApply(base, *deltaRead(body));
  });
}
BENCHMARK(BM_ApplyEveryParsedDelta)->Unit(benchmark::kMillisecond);

// The deepest object from nothing: read and inflate each level, then apply the chain.
void BM_RebuildDeepestChain(benchmark::State& state) {
  Fixture& f = fixture();
  FileReader reader = packOpen(f.gitDir, f.pack);
  for (auto _ : state) {
    std::vector<std::string> bodies;
    for (size_t at : f.deepestChain) bodies.push_back(packReadEntryHeaderAt(reader, f.entries[at].poiOffset).second);
    std::string object = std::move(bodies.back());
    for (size_t k = bodies.size() - 1; k-- > 0;) object = deltaApplyPlan(object, *deltaPlan(bodies[k]));
    benchmark::DoNotOptimize(object);
  }
  state.counters["depth"] = static_cast<double>(f.deepestChain.size() - 1);
}
BENCHMARK(BM_RebuildDeepestChain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
