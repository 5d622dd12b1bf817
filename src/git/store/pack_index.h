// Version-2 pack index files: the header with its fan-out, kept in memory per
// open index, and lookups of names and offsets read from the file on demand.
//
// Layout: magic, version, 256 fan-out words (entry b counts the names whose
// first byte is <= b), N sorted 20-byte names, N CRC words, N 32-bit offsets,
// then 8-byte offsets for the entries whose 32-bit word has its top bit set.
// Lookups binary-search the names of one fan-out bucket straight in the
// shared copy of the file, so they neither copy nor move the reader's cells and any
// number of threads can look up in one open index at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/io/file_reader.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "git/store/pack_name.h"
#include "git/object/ref.h"

namespace kelvora::git {

// Where the sorted names start: magic, version and 256 fan-out words before them.
inline constexpr uint64_t kIndexNamesStart = 8 + 256 * 4;

struct IndexHeader {
  uint32_t version = 0;
  std::array<uint32_t, 256> fanout{};
  bool operator==(const IndexHeader&) const = default;
};

// Debug text: "IndexHeader <version> [<fan-out words>]".
std::string showIndexHeader(const IndexHeader& header);

// Grammar: `n` big-endian 32-bit words (none for n <= 0).
std::vector<uint32_t> bigEndianWordsParser(ReaderInput& input, int64_t n);
// Grammar of the 1032 header bytes; throws FatalError "wrong magic number for index"
// or "unsupported index version" (anything but 2).
IndexHeader indexHeaderParser(ReaderInput& input);
// The header, read from offset 0 whatever the reader's position; a file shorter
// than the header fails with the "parsing failed: " error.
IndexHeader readIndexHeader(FileReader& reader);
// The header of the index of `packRef`, the file opened for this call only.
IndexHeader readIndexHeaderOfPack(std::string_view gitDir, const Ref& packRef);

// The packs of the "pack-<hex>.idx" names among `names`, in their order.
std::vector<PackName> indexEnumerate(const std::vector<std::string>& names);
// indexEnumerate over the listing of <gitDir>/objects/pack; FatalError when it cannot be listed.
std::vector<PackName> indexEnumerateDir(std::string_view gitDir);
// A reader on the index file of `packRef`, read whole into memory for the
// lookups; FatalError "cannot open file: ..." naming the path.
FileReader indexOpenFile(std::string_view gitDir, const Ref& packRef);

// Runs `action(FileReader&)` on the index file of `packRef`, open for this call only.
template <typename Action>
decltype(auto) withIndexFile(std::string_view gitDir, const Ref& packRef, Action&& action) {
  return withFileReader(packIndexPath(gitDir, packRef), std::forward<Action>(action));
}

// The number of names whose first byte is b (0 for b outside 0..255).
uint32_t indexBucketSize(const IndexHeader& header, int64_t b);
// Whole-table index of the first name of bucket b (0..255).
uint32_t indexBucketStart(const IndexHeader& header, int b);
// The name at whole-table index k; FatalError "unexpected end of file" past the file's end.
Ref indexNameAt(const FileReader& reader, uint64_t k);

// Folds `step(acc, i, name) -> std::pair<Acc, bool stop>` over bucket b's names
// in file order, reading them one after another through the reader.
template <typename Acc, typename Step>
Acc indexScanBucket(const IndexHeader& header, FileReader& reader, int64_t b, Step&& step, Acc acc) {
  uint32_t size = indexBucketSize(header, b);
  if (size == 0) return acc;
  fileReaderSeek(reader, kIndexNamesStart + uint64_t{kRefBytes} * indexBucketStart(header, static_cast<int>(b)));
  for (uint32_t i = 0; i < size; ++i) {
    Ref name = refFromBinary(fileReaderGetBytes(reader, kRefBytes));
    auto [next, stop] = step(std::move(acc), i, name);
    acc = std::move(next);
    if (stop) break;
  }
  return acc;
}

// The pack offset of `ref`, absent when the index does not hold it. Offsets
// beyond 2^31 come from the 64-bit table; with `crc` given, the CRC-32 the
// index stores for the entry is put there. FatalError "unexpected end of
// file" when the index file is shorter than its fan-out says. The lookups
// need a reader on a file held in memory (indexOpenFile).
std::optional<uint64_t> indexLookupRef(const IndexHeader& header, const FileReader& reader, const Ref& ref,
                                       uint32_t* crc = nullptr);
// The names whose hex form starts with `prefix`, last in file order first; reads
// only the bucket of the first two characters. FatalError "not a valid hex prefix"
// when those do not make a bucket number (an empty prefix, "zz", ...).
std::vector<Ref> indexLookupPrefix(const IndexHeader& header, const FileReader& reader, std::string_view prefix);

}  // namespace kelvora::git
