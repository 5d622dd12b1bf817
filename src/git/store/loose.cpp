#include "git/store/loose.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <variant>

#include "git/object/commit_body.h"
#include "git/io/file_reader.h"
#include "git/layout/git_paths.h"
#include "git/io/parse_steps.h"
#include "git/object/tag_body.h"
#include "git/object/tree_body.h"
#include "git/io/whole_inflate.h"
#include "text/fatal_error.h"

namespace kelvora::git {

namespace {

// zlib format (not raw deflate, not gzip), 32 KiB window.
constexpr int kWindowBits = 15;
// Inflated bytes produced per inflate call.
constexpr size_t kInflatePiece = 32760;
// A real header is "<word> <digits>\0"; far beyond this the file is damaged.
constexpr size_t kMaxHeaderBytes = size_t{1} << 20;
// Never reserve more than this from a declared size; larger contents grow as they inflate.
constexpr size_t kMaxReserve = size_t{1} << 24;
// zlib counts input in 32-bit units; larger files are fed in slices.
constexpr size_t kMaxFeed = size_t{1} << 30;
constexpr size_t kFolderChars = 2;
constexpr size_t kFileNameChars = kRefHexDigits - kFolderChars;

[[noreturn]] void fail(std::string_view message) { throw FatalError(std::string(message)); }

// One zlib stream over the whole file; every call either makes progress or
// throws, so no damaged or truncated file can make a caller loop.
class LooseInflater {
 public:
  explicit LooseInflater(std::string_view input) : input_(input) {
    if (inflateInit2(&stream_, kWindowBits) != Z_OK) fail(std::string(kInflateError) + "cannot initialise");
  }
  ~LooseInflater() { inflateEnd(&stream_); }
  LooseInflater(const LooseInflater&) = delete;
  LooseInflater& operator=(const LooseInflater&) = delete;

  bool ended() const { return ended_; }

  // Appends up to `limit` (> 0) inflated bytes to `out`, fewer only when the stream ends.
  void inflateInto(std::string& out, size_t limit) {
    size_t start = out.size();
    out.resize(start + limit);
    size_t produced = 0;
    while (produced < limit && !ended_) {
      if (stream_.avail_in == 0 && fed_ < input_.size()) feed();
      stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start + produced);
      stream_.avail_out = static_cast<uInt>(limit - produced);
      uInt inBefore = stream_.avail_in;
      int status = inflate(&stream_, Z_NO_FLUSH);
      size_t made = (limit - produced) - stream_.avail_out;
      produced += made;
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status == Z_NEED_DICT) {
        fail(std::string(kInflateError) + "preset dictionary needed");
      } else if (status == Z_DATA_ERROR) {
        fail(std::string(kInflateError) + (stream_.msg ? stream_.msg : "invalid data"));
      } else if (status == Z_MEM_ERROR) {
        fail(std::string(kInflateError) + "out of memory");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        fail(std::string(kInflateError) + "stream error");
      } else if (made == 0 && stream_.avail_in == inBefore) {
        // No progress: either the input is used up (the next slice is fed
        // above), or the file ends inside the stream, or zlib is stuck.
        if (stream_.avail_in == 0 && fed_ < input_.size()) continue;
        fail(stream_.avail_in == 0 ? kInflateTruncated : std::string_view(kInflateStalled));
      }
    }
    out.resize(start + produced);
  }

  // After the end of the stream: git writes nothing after it, so anything there is damage.
  void checkNothingAfter() const {
    if (stream_.avail_in > 0 || fed_ < input_.size()) fail(kLooseTrailingData);
  }

 private:
  void feed() {
    size_t n = std::min(kMaxFeed, input_.size() - fed_);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + fed_));
    stream_.avail_in = static_cast<uInt>(n);
    fed_ += n;
  }

  z_stream stream_{};
  std::string_view input_;
  size_t fed_ = 0;
  bool ended_ = false;
};

// The inflated bytes up to and including the piece that holds the first NUL.
struct InflatedStart {
  std::string bytes;
  size_t nul = std::string::npos;  // npos when the stream ended without one
};

InflatedStart inflateThroughNul(LooseInflater& inflater) {
  InflatedStart start;
  while (start.nul == std::string::npos && !inflater.ended()) {
    if (start.bytes.size() >= kMaxHeaderBytes) fail(kLooseHeaderTooLong);
    size_t scanned = start.bytes.size();
    inflater.inflateInto(start.bytes, kInflatePiece);
    start.nul = start.bytes.find('\0', scanned);
  }
  return start;
}

struct HeaderWords {
  std::string_view word;
  uint64_t size = 0;
  size_t end = 0;  // position after the size digits
};

// "<word> <digits>": the word is the run of non-space bytes. On failure, the
// grammar's own message.
std::variant<HeaderWords, std::string_view> parseHeaderWords(std::string_view header) {
  constexpr std::string_view kEmptyRun = "Failed reading: takeWhile1";
  constexpr std::string_view kEndOfInput = "not enough bytes";
  constexpr std::string_view kTooLarge = "Failed reading: size too large";
  ParseCursor cursor(header);
  HeaderWords words;
  words.word = cursor.takeUntilByte(' ');
  if (words.word.empty()) return cursor.atEnd() ? kEndOfInput : kEmptyRun;
  if (!cursor.expectByte(' ')) return kEndOfInput;
  size_t digitsStart = cursor.position();
  while (auto c = cursor.peek()) {
    if (*c < '0' || *c > '9') break;
    unsigned digit = static_cast<unsigned>(*c - '0');
    if (words.size > (std::numeric_limits<uint64_t>::max() - digit) / 10) return kTooLarge;
    words.size = words.size * 10 + digit;
    cursor.expectByte(*c);
  }
  if (cursor.position() == digitsStart) return cursor.atEnd() ? kEndOfInput : kEmptyRun;
  words.end = cursor.position();
  return words;
}

// A whole loose file, inflated and checked: the raw header part (through
// its NUL), the header it declares and the content.
struct LooseParts {
  std::string_view headerPart;
  ObjectHeader header;
  std::string content;
  std::string storage;  // backs headerPart
};

LooseParts inflateLoose(std::string_view fileBytes) {
  LooseInflater inflater(fileBytes);
  InflatedStart start = inflateThroughNul(inflater);
  if (start.nul == std::string::npos) fail(kLooseMissingNul);
  LooseParts parts;
  parts.storage = std::move(start.bytes);
  std::string_view all = parts.storage;
  parts.headerPart = all.substr(0, start.nul + 1);
  auto words = parseHeaderWords(parts.headerPart);
  if (!std::holds_alternative<HeaderWords>(words)) fail(kLooseBadHeader);
  const HeaderWords& parsed = std::get<HeaderWords>(words);
  parts.header = ObjectHeader{objectTypeFromName(parsed.word), parsed.size, std::nullopt};

  uint64_t size = parsed.size;
  std::string_view first = all.substr(start.nul + 1);
  if (first.size() > size) fail(kLooseSizeMismatch);
  // The whole file in one call, header again included; anything but exactly
  // header and content with nothing after is left to the piecewise reader.
  if (!inflater.ended() && size <= kMaxWholeInflate) {
    size_t headerLength = parts.headerPart.size();
    std::optional<WholeInflate> whole = inflateWhole(fileBytes, headerLength + size);
    if (whole && whole->consumed == fileBytes.size()) {
      whole->bytes.erase(0, headerLength);
      parts.content = std::move(whole->bytes);
      return parts;
    }
  }
  parts.content.reserve(static_cast<size_t>(std::min<uint64_t>(size, kMaxReserve)));
  parts.content.append(first);
  while (!inflater.ended()) {
    uint64_t remaining = size - parts.content.size();
    // One byte beyond the declared size is enough to know the file is damaged.
    size_t limit = remaining >= kInflatePiece ? kInflatePiece : static_cast<size_t>(remaining) + 1;
    inflater.inflateInto(parts.content, limit);
    if (parts.content.size() > size) fail(kLooseSizeMismatch);
  }
  if (parts.content.size() != size) fail(kLooseSizeMismatch);
  inflater.checkNothingAfter();
  return parts;
}

std::string readLooseFile(const std::string& path) {
  // Read as the pack files are: a FIFO or device in place of the file fails at once.
  return std::string(SharedFile::load(path)->bytes());
}

}  // namespace

std::pair<ObjectHeader, std::string> looseReadCut(std::string_view fileBytes, uint64_t most) {
  LooseInflater inflater(fileBytes);
  InflatedStart start = inflateThroughNul(inflater);
  if (start.nul != std::string::npos) {
    auto words = parseHeaderWords(std::string_view(start.bytes).substr(0, start.nul + 1));
    if (const auto* parsed = std::get_if<HeaderWords>(&words)) {
      ObjectType type = objectTypeFromName(parsed->word);
      if (parsed->size > most && (type == ObjectType::TypeCommit || type == ObjectType::TypeTag)) {
        std::string content = start.bytes.substr(start.nul + 1);
        while (content.size() < most && !inflater.ended()) inflater.inflateInto(content, kInflatePiece);
        if (content.size() < most) fail(kLooseSizeMismatch);
        content.resize(static_cast<size_t>(most));
        return {ObjectHeader{type, parsed->size, std::nullopt}, std::move(content)};
      }
    }
  }
  return looseRead(fileBytes);
}

std::pair<ObjectHeader, std::string> looseRead(std::string_view fileBytes) {
  LooseParts parts = inflateLoose(fileBytes);
  return {parts.header, std::move(parts.content)};
}

std::vector<Ref> looseEnumeratePrefix(std::string_view gitDir, std::string_view folder,
                                      const std::function<bool(const Ref&)>& accept) {
  std::vector<Ref> refs;
  // Only a two-hex-digit folder may reach the path: nothing else can climb out of objects/.
  if (folder.size() != kFolderChars || !isAllHexText(folder)) return refs;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(gitDir) / "objects" / folder, error);
  if (error) return refs;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    // Temporary files and anything else that is not an object name are passed over.
    if (name.size() != kFileNameChars || !isAllHexText(name)) continue;
    Ref ref = refFromHexString(std::string(folder) + name);
    if (accept(ref)) refs.push_back(ref);
  }
  return refs;
}

bool looseExists(std::string_view gitDir, const Ref& ref) {
  std::error_code error;
  auto status = std::filesystem::status(looseObjectPath(gitDir, ref), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::pair<ObjectHeader, std::string> looseReadFromFile(std::string_view gitDir, const Ref& ref) {
  return looseRead(readLooseFile(looseObjectPath(gitDir, ref)));
}

ObjectHeader looseHeaderFromFile(std::string_view gitDir, const Ref& ref) {
  std::string fileBytes = readLooseFile(looseObjectPath(gitDir, ref));
  LooseInflater inflater(fileBytes);
  InflatedStart start = inflateThroughNul(inflater);
  auto words = parseHeaderWords(start.bytes);
  if (auto* message = std::get_if<std::string_view>(&words)) fail(*message);
  const HeaderWords& parsed = std::get<HeaderWords>(words);
  return ObjectHeader{objectTypeFromName(parsed.word), parsed.size, std::nullopt};
}

Object looseObjectFromFile(std::string_view gitDir, const Ref& ref) {
  return looseObjectFromCompressed(readLooseFile(looseObjectPath(gitDir, ref)));
}

Object looseObjectFromCompressed(std::string_view fileBytes) {
  constexpr std::string_view kNoHeaderWord = "Failed reading: takeWith";
  constexpr std::string_view kBadTagBody = "Failed reading: tag";
  LooseParts parts = inflateLoose(fileBytes);
  auto words = std::get<HeaderWords>(parseHeaderWords(parts.headerPart));
  // The typed form allows nothing between the digits and the NUL.
  bool exactHeader = words.end + 1 == parts.headerPart.size();
  std::optional<Object> object;
  if (exactHeader) {
    switch (parts.header.type) {
      case ObjectType::TypeTree: object = treeParser(parts.content); break;
      case ObjectType::TypeBlob: object = blobParser(parts.content); break;
      case ObjectType::TypeCommit: object = commitParser(parts.content); break;
      case ObjectType::TypeTag: object = tagParser(parts.content); break;
      default: break;
    }
  }
  // Every kind's form is tried in turn; the message is that of the last, the tag form.
  if (!object) fail(parts.header.type == ObjectType::TypeTag ? kBadTagBody : kNoHeaderWord);
  return std::move(*object);
}

}  // namespace kelvora::git
