#include "git/repository/object_size.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <charconv>

#include "git/store/delta.h"
#include "git/layout/git_paths.h"
#include "git/store/loose.h"
#include "git/store/object_lookup.h"
#include "git/store/pack_entry.h"
#include "git/store/pack_set.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr int32_t kCodeDeltaOff = 6;
constexpr int32_t kCodeDeltaRef = 7;
// The two sizes that open a delta: base-128 numbers of at most 10 bytes each.
constexpr size_t kDeltaSizesBytes = 20;
constexpr const char* kCorruptEntry = "corrupt pack entry";
// Enough of a loose file for its header: "<kind> <digits>\0" inflates from
// its first few dozen bytes.
constexpr size_t kLooseStartBytes = 512;
constexpr size_t kLooseHeaderBytes = 32;

// One inflate state per thread, reset for each delta: setting one up costs
// more than the few bytes it inflates here.
struct StartInflater {
  z_stream zs{};
  bool ready = false;
  StartInflater() { ready = inflateInit(&zs) == Z_OK; }
  ~StartInflater() {
    if (ready) inflateEnd(&zs);
  }
};

// The first bytes (up to `out.size()`) of the zlib stream that starts with
// `input` and goes on with what `more` gives (empty at its end): fewer only
// when the stream ends first. Absent when zlib rejects the bytes.
template <size_t N, class More>
std::optional<std::string_view> inflateStart(std::string_view input, More more, std::array<char, N>& out) {
  thread_local StartInflater inflater;
  z_stream& zs = inflater.zs;
  if (!inflater.ready || inflateReset(&zs) != Z_OK) return std::nullopt;
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int result = Z_OK;
  while (zs.avail_out > 0 && result != Z_STREAM_END) {
    if (input.empty()) input = more();
    if (input.empty()) break;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    zs.avail_in = static_cast<uInt>(input.size());
    result = inflate(&zs, Z_NO_FLUSH);
    input.remove_prefix(input.size() - zs.avail_in);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return std::nullopt;
  }
  return std::string_view(out.data(), out.size() - zs.avail_out);
}

// The size in `start` when it begins with a sound header: one of the four
// kinds, a space, decimal digits without a leading zero, a NUL.
std::optional<uint64_t> soundHeaderSize(std::string_view start) {
  size_t space = start.find(' ');
  size_t nul = start.find('\0');
  if (space == std::string_view::npos || nul == std::string_view::npos || nul <= space + 1) return std::nullopt;
  std::string_view kind = start.substr(0, space);
  if (kind != "blob" && kind != "tree" && kind != "commit" && kind != "tag") return std::nullopt;
  std::string_view digits = start.substr(space + 1, nul - space - 1);
  if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
  uint64_t size = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return size;
}

// The size a sound loose file's header declares, from the file's first
// bytes; absent when the file is not there. A file that is not regular
// fails; anything else unusual (a header that does not read
// "<kind> <digits>\0") is left to the whole-file reader, which names the fault.
std::optional<uint64_t> looseSize(const std::string& gitDir, const Ref& ref) {
  const std::string path = looseObjectPath(gitDir, ref);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return looseHeaderFromFile(gitDir, ref).size;
  }
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::array<char, kLooseStartBytes> start{};
  ssize_t got = regular ? ::pread(fd, start.data(), start.size(), 0) : -1;
  ::close(fd);
  // A FIFO or device in place of an object would block the request or never end.
  if (!regular) throw FatalError("cannot read file: " + path + ": not a regular file");
  if (got > 0) {
    auto noMore = [] { return std::string_view(); };
    std::array<char, kLooseHeaderBytes> header{};
    std::optional<std::string_view> text =
        inflateStart(std::string_view(start.data(), static_cast<size_t>(got)), noMore, header);
    if (std::optional<uint64_t> size = text ? soundHeaderSize(*text) : std::nullopt) return size;
  }
  return looseHeaderFromFile(gitDir, ref).size;
}

uint64_t packedSize(const PackPosition& at) {
  FileReader reader = at.pack->packReader;
  fileReaderSeek(reader, at.offset);
  auto [code, size] = fileReaderParse(reader, packEntryHeaderParser);
  if (code != kCodeDeltaOff && code != kCodeDeltaRef) return size;
  if (code == kCodeDeltaOff) {
    fileReaderParse(reader, continuationBytesParser);
  } else {
    fileReaderGetBytes(reader, kRefBytes);
  }
  std::array<char, kDeltaSizesBytes> start{};
  std::optional<std::string_view> sizes = inflateStart(
      reader.buffer(), [&] { return fileReaderFill(reader); }, start);
  if (!sizes) throw FatalError(kCorruptEntry);
  DeltaCursor cursor{*sizes};
  std::optional<uint64_t> sourceSize = deltaSizeParser(cursor);
  std::optional<uint64_t> resultSize = sourceSize ? deltaSizeParser(cursor) : std::nullopt;
  // A delta cut inside its sizes reads as no object; its body is then tiny.
  return resultSize.value_or(0);
}

}  // namespace

std::optional<uint64_t> declaredObjectSize(Git& git, const Ref& ref) {
  return lookUpObject(
      git.objectSources(), ref, [&] { return looseSize(git.repositoryPath(), ref); },
      [](const PackPosition& at) { return std::optional(packedSize(at)); });
}

}  // namespace kelvora::git
