// Inflating the zlib stream of a pack entry body straight from a FileReader.
// A body is read ahead as far as its stream can reach and inflated in one
// call (inflateWhole); only when that fails is the stream fed through zlib
// chunk by chunk, which names the fault below.
#pragma once

#include <cstdint>
#include <string>

#include "git/io/file_reader.h"

namespace kelvora::git {

// The `size` bytes of the zlib stream at the reader's read point, in one buffer.
// Afterwards the read point is the first byte after the stream's trailer and the
// bytes fetched beyond it stay in the buffer cell.
// Throws FatalError:
//   "zlib error: <code>"      zlib rejects the data (corrupt deflate, bad trailer, no zlib header);
//   "corrupt pack entry"      the stream ends before or runs past `size` bytes, wants a preset
//                             dictionary, stops making progress, or cannot be set up;
//   "unexpected end of file"  the file ends inside the stream.
// Memory is sized from `size` only up to kMaxWholeInflate (and only for a size
// the rest of the file can make); beyond, it grows with the bytes actually produced.
std::string fileReaderInflateToSize(FileReader& reader, uint64_t size);

// The first `most` bytes of a zlib stream known to hold more, the rest not
// inflated; the read point is left inside the stream. The errors of
// fileReaderInflateToSize, "corrupt pack entry" also for a stream that ends
// first.
std::string fileReaderInflatePrefix(FileReader& reader, uint64_t most);

}  // namespace kelvora::git
