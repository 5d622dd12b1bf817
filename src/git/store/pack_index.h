// Version-2 pack index files: opened and checked once, then answering which
// pack offset holds an object.
//
// Layout: magic, version, 256 fan-out words (entry b counts the names whose
// first byte is <= b), N sorted 20-byte names, N CRC words, N 32-bit offsets,
// then 8-byte offsets for the entries whose 32-bit word has its top bit set,
// and two checksums. Only the header with its fan-out is held per open
// index; names, CRCs and offsets are read a page at a time as lookups reach
// them, the pages kept in the repository's budget (index_pages.h). Any
// number of threads may look up in one open index at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/io/file_reader.h"
#include "git/layout/git_dir_paths.h"
#include "git/layout/git_paths.h"
#include "git/object/ref.h"
#include "git/store/index_pages.h"
#include "git/store/pack_name.h"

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

// Runs `action(FileReader&)` on the index file of `packRef`, open for this call only.
template <typename Action>
decltype(auto) withIndexFile(std::string_view gitDir, const Ref& packRef, Action&& action) {
  return withFileReader(packIndexPath(gitDir, packRef), std::forward<Action>(action));
}

// The number of names whose first byte is b (0 for b outside 0..255).
uint32_t indexBucketSize(const IndexHeader& header, int64_t b);
// Whole-table index of the first name of bucket b (0..255).
uint32_t indexBucketStart(const IndexHeader& header, int b);

// Where the index puts one object: its pack offset and the CRC-32 of its entry.
struct PackIndexEntry {
  uint64_t offset = 0;
  uint32_t crc = 0;
  bool operator==(const PackIndexEntry&) const = default;
};

// An open pack index.
class PackIndex {
 public:
  // The index in `file`, its header read and checked now (FatalError
  // "wrong magic number for index", "unsupported index version", or the
  // "parsing failed: " error of a file shorter than the header); its tables
  // are read through `pages` when lookups reach them.
  static std::shared_ptr<const PackIndex> open(std::shared_ptr<const SharedFile> file,
                                               const std::shared_ptr<IndexPageCache>& pages, FileStamp stamp = {});
  // The index at `path` when it can be used: absent when the file is gone or
  // not a regular file, has no version-2 header, or is shorter than its
  // fan-out says (every lookup would fail). Other failures to open or read
  // it throw FatalError.
  static std::shared_ptr<const PackIndex> openIfUsable(const std::string& path,
                                                       const std::shared_ptr<IndexPageCache>& pages);

  const IndexHeader& header() const { return header_; }
  // The number of objects, N.
  uint64_t objectCount() const { return header_.fanout.back(); }
  // The file's stamp when it was opened (zero for bytes in memory).
  const FileStamp& stamp() const { return pages_->stamp(); }
  // Whether the file is as long as the fan-out says its tables are.
  bool complete() const;

  // Offset and CRC of `id`, absent when the index does not hold it; of
  // equal names, the first in file order. FatalError "unexpected end of
  // file" when the tables it reaches lie past the file's end.
  std::optional<PackIndexEntry> lookup(const Ref& id) const;
  // The names whose hex form starts with `prefix`, last in file order first;
  // reads only the bucket of the first two characters. FatalError "not a
  // valid hex prefix" when those do not make a bucket number (an empty
  // prefix, "zz", ...).
  std::vector<Ref> lookupPrefix(std::string_view prefix) const;
  // The name at whole-table position k (below objectCount()).
  Ref nameAt(uint64_t k) const;
  // The offset and CRC at whole-table position k (below objectCount()).
  PackIndexEntry entryAt(uint64_t k) const;

 private:
  class Cursor;
  PackIndex(IndexHeader header, std::shared_ptr<const IndexPageTable> pages)
      : header_(header), pages_(std::move(pages)) {}
  PackIndexEntry entryOf(Cursor& cursor, uint64_t k) const;
  IndexHeader header_;
  std::shared_ptr<const IndexPageTable> pages_;
};

}  // namespace kelvora::git
