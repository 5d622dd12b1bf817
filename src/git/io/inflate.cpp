#include "git/io/inflate.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <zlib.h>

#include "git/io/whole_inflate.h"
#include "text/fatal_error.h"

namespace kelvora::git {

namespace {
constexpr int kZlibWindowBits = 15;
constexpr const char* kCorruptEntry = "corrupt pack entry";
constexpr const char* kUnexpectedEnd = "unexpected end of file";
// The output buffer starts at most this big and doubles as bytes arrive, so a
// lying size in an entry header cannot make us allocate more than twice what
// the stream really holds.
constexpr uint64_t kInitialOutputLimit = uint64_t{8} << 20;
constexpr uint64_t kZlibMaxChunk = std::numeric_limits<uInt>::max();
// Bytes before a stream kept in the window when reading ahead: more than an
// entry header and base pointer take in a pack git wrote.
constexpr uint64_t kHeaderKept = 64;

// The most a zlib stream of `size` bytes takes when made by zlib at any
// level (stored blocks included); a stream git wrote ends within it.
uint64_t streamBound(uint64_t size) { return compressBound(static_cast<uLong>(size)); }

// The body in one call when the stream, read ahead into the window as far as
// a stream of `size` bytes can reach, inflates to exactly `size` bytes;
// absent for anything else, which the stream reader then goes through again
// to name the fault. Afterwards the read point is on the stream's end, and
// the bytes read ahead past it stay in the buffer.
std::optional<std::string> inflateInWindow(FileReader& reader, uint64_t size) {
  if (!reader.file() || size > kMaxWholeInflate) return std::nullopt;
  const uint64_t start = fileReaderGetPos(reader);
  const uint64_t position = reader.position();
  const uint64_t fileSize = reader.file()->size();
  if (start > fileSize) return std::nullopt;
  const uint64_t reach = start + std::min(fileSize - start, streamBound(size));
  if (reach > position) {
    // Whole chunks, as the chunked reading would fetch them. The entry's
    // header stays in the window for its checksum; earlier bytes are dropped.
    const std::string_view window = fileReaderWindow(reader);
    const uint64_t from = std::max(reader.windowStart(), start - std::min(start, kHeaderKept));
    uint64_t chunks = (reach - position + kFillSize - 1) / kFillSize;
    fileReaderFetch(reader, window.substr(from - reader.windowStart()), chunks * kFillSize);
  }
  const std::string_view input = fileReaderWindow(reader).substr(start - reader.windowStart());
  std::optional<WholeInflate> whole = inflateWhole(input, size);
  if (!whole) {
    // The bytes read ahead stay fetched: the stream reader goes on from them.
    reader.keepBuffer(input);
    return std::nullopt;
  }
  const uint64_t end = start + whole->consumed;
  reader.keepBuffer(fileReaderWindow(reader).substr(end - reader.windowStart()));
  return std::move(whole->bytes);
}

struct InflateStream {
  z_stream zs{};
  bool ready = false;
  InflateStream() { ready = inflateInit2(&zs, kZlibWindowBits) == Z_OK; }
  ~InflateStream() {
    if (ready) inflateEnd(&zs);
  }
};

// One zlib call from `input` (consumed as far as it went) into `room` bytes at `out`.
struct StepResult {
  int result;
  uint64_t consumed, written;
};
StepResult inflateStep(z_stream& zs, std::string_view& input, char* out, uint64_t room) {
  uint64_t inChunk = std::min<uint64_t>(input.size(), kZlibMaxChunk);
  uint64_t outChunk = std::min<uint64_t>(room, kZlibMaxChunk);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(inChunk);
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(outChunk);
  int r = inflate(&zs, Z_NO_FLUSH);
  StepResult step{r, inChunk - zs.avail_in, outChunk - zs.avail_out};
  input.remove_prefix(step.consumed);
  return step;
}

// The stream fed chunk by chunk through zlib, into a buffer that grows with
// the bytes produced; it tells every kind of damage apart.
std::string inflateStreaming(FileReader& reader, uint64_t size) {
  InflateStream stream;
  if (!stream.ready) throw FatalError(kCorruptEntry);
  z_stream& zs = stream.zs;
  std::string out;
  out.resize(std::min(size, kInitialOutputLimit));
  uint64_t produced = 0;
  std::string_view input = reader.buffer();
  // The input is consumed here; the buffer cell is set again at the stream's end.
  reader.keepBuffer({});
  for (;;) {
    if (input.empty()) {
      input = fileReaderFill(reader);
      if (input.empty()) throw FatalError(kUnexpectedEnd);
    }
    if (produced == out.size() && out.size() < size) {
      out.resize(std::min(size, std::max<uint64_t>(out.size() * 2, kInitialOutputLimit)));
    }
    auto [r, consumed, written] = inflateStep(zs, input, out.data() + produced, out.size() - produced);
    produced += written;
    if (r == Z_STREAM_END) {
      // A stream that ends short of the declared size is as corrupt as a long one.
      if (produced != size) throw FatalError(kCorruptEntry);
      reader.keepBuffer(input);
      return out;
    }
    if (r == Z_NEED_DICT) throw FatalError(kCorruptEntry);
    if (r < 0 && r != Z_BUF_ERROR) throw FatalError("zlib error: " + std::to_string(r));
    // With input at hand and no step forward, zlib is waiting for output room:
    // the stream holds more than the declared size.
    if (consumed == 0 && written == 0 && !input.empty()) throw FatalError(kCorruptEntry);
  }
}

}  // namespace

std::string fileReaderInflatePrefix(FileReader& reader, uint64_t most) {
  InflateStream stream;
  if (!stream.ready) throw FatalError(kCorruptEntry);
  z_stream& zs = stream.zs;
  std::string out(static_cast<size_t>(most), '\0');
  uint64_t produced = 0;
  std::string_view input = reader.buffer();
  reader.keepBuffer({});
  while (produced < most) {
    if (input.empty()) {
      input = fileReaderFill(reader);
      if (input.empty()) throw FatalError(kUnexpectedEnd);
    }
    auto [r, consumed, written] = inflateStep(zs, input, out.data() + produced, most - produced);
    produced += written;
    // Ending before `most` bytes is a stream shorter than the size that made the caller cut it.
    if (r == Z_STREAM_END || r == Z_NEED_DICT) throw FatalError(kCorruptEntry);
    if (r < 0 && r != Z_BUF_ERROR) throw FatalError("zlib error: " + std::to_string(r));
    if (consumed == 0 && written == 0 && !input.empty()) throw FatalError(kCorruptEntry);
  }
  reader.keepBuffer(input);
  return out;
}

std::string fileReaderInflateToSize(FileReader& reader, uint64_t size) {
  if (std::optional<std::string> whole = inflateInWindow(reader, size)) return std::move(*whole);
  return inflateStreaming(reader, size);
}

}  // namespace kelvora::git
