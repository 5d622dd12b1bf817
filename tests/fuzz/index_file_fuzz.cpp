// git index files read from memory. An odd first byte gets the rest a
// fresh checksum, so the fuzzer reaches the entries and extensions. A file
// found usable reads nothing past its end, holds its paths in strict byte
// order, and both lookups (by whole path and by folder and name) vouch for
// every entry whose own stat data they are given, unless it is racy. A
// tree made from the cache-tree holds each name once, in tree order.
#include <string>

#include "fuzz_support.h"
#include "git/index/index_file.h"
#include "git/index/index_trees.h"

using namespace kelvora;

namespace {

constexpr size_t kMaxProbes = 256;
constexpr std::int64_t kNanos = 1'000'000'000;
constexpr std::int64_t kLastSecond = 0xFFFFFFFF;
constexpr std::string_view kEmptyBlob = "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  bool reseal = pieces.byte() & 1;
  std::string input(pieces.takeRest());
  if (reseal && input.size() >= git::kRefBytes) {
    input.resize(input.size() - git::kRefBytes);
    git::Ref sum = git::refSha1(input);
    input.append(reinterpret_cast<const char*>(sum.bytes.data()), git::kRefBytes);
  }
  // Written at the last second the index can name: only entries of that second are racy.
  std::optional<git::WorkingIndex> index = git::WorkingIndex::parse(input, kLastSecond * kNanos);
  if (!index) return 0;
  std::string_view previous;
  size_t probes = 0;
  for (const git::IndexEntry& entry : index->entries()) {
    std::string_view path = index->path(entry);
    FUZZ_CHECK(probes == 0 || previous < path);
    previous = path;
    if (++probes > kMaxProbes) continue;
    const git::IndexStat& s = entry.stat;
    git::FileStamp stamp{0, s.inode, s.size, s.mtimeSeconds * kNanos + s.mtimeNanos, s.ctimeSeconds * kNanos + s.ctimeNanos};
    bool symlink = (s.mode & 0170000) == 0120000;
    bool vouchable = s.mtimeSeconds < kLastSecond && s.mtimeNanos < kNanos && s.ctimeNanos < kNanos &&
                     (s.size != 0 || entry.ref == git::refFromHexString(kEmptyBlob));
    std::optional<git::Ref> byPath = index->find(path, stamp, symlink);
    FUZZ_CHECK(byPath == (vouchable ? std::optional<git::Ref>(entry.ref) : std::nullopt));
    size_t slash = path.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path with a leading "/" names no file below a folder of the walk.
    if (slash != 0) FUZZ_CHECK(index->folder(folder).find(name, stamp, symlink) == byPath);
    FUZZ_CHECK(!index->find(path, stamp, !symlink));
  }
  size_t tree = input.find("TREE");
  if (tree != std::string::npos && input.size() - tree >= 8) {
    for (const auto& [folder, ref] : git::validCacheTrees(std::string_view(input).substr(tree + 8))) {
      std::shared_ptr<const git::ParsedTree> made = index->treeAt(folder, ref);
      if (!made) continue;
      for (size_t i = 1; i < made->size(); ++i) FUZZ_CHECK(made->byName(i - 1).name < made->byName(i).name);
    }
  }
  return 0;
}
