/*
 * Serves a file's bytes as views into one mapping or owned string, which must outlive them.
 * fileReaderFill hands out the next chunk and moves the position; fileReaderGetBytes copies bytes
 * out and keeps what is left of a chunk as the buffer. ReaderInput starts from that buffer and
 * widens its own view as a grammar asks for more. The code relies on the buffer ending exactly at
 * the position, so whoever changes one must keep the other in step.
 */
#include "git/file_reader.h"

#include "text/quoted_literal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora::git {

namespace {
constexpr const char* kUnexpectedEnd = "unexpected end of file";
constexpr const char* kDemandInput = "demandInput";
constexpr const char* kNotEnoughBytes = "not enough bytes";
constexpr uint8_t kContinuationBit = 0x80;

// Closes the descriptor on every path out of open().
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};
}  // namespace

std::shared_ptr<const SharedFile> SharedFile::open(const std::filesystem::path& path) {
  // Always throws; the return type only lets callers write "return fail(...)". The error number is
  // passed by value before FdCloser runs, so close() cannot change the reported reason.
  auto fail = [&path](int error) -> std::shared_ptr<const SharedFile> {
    throw FatalError("cannot open file: " + path.string() + ": " + std::strerror(error));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode)) return fail(EINVAL);
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->size_ = static_cast<uint64_t>(info.st_size);
  // mmap rejects a length of zero, so an empty file keeps a null mapping and size 0. A mapping
  // outlives its descriptor, which is why closing it on return does no harm.
  if (file->size_ > 0) {
    // git replaces pack and index files by renaming new ones into place and
    // never rewrites them, so a mapping stays valid for as long as we hold it.
    void* mapping = ::mmap(nullptr, file->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) return fail(errno);
    file->mapping_ = mapping;
    file->data_ = static_cast<const char*>(mapping);
  }
  return file;
}

std::shared_ptr<const SharedFile> SharedFile::fromBytes(std::string bytes) {
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->owned_ = std::move(bytes);
  // Taken after the move, because a short string's bytes live inside the string object itself.
  // Copying is deleted, so the pointer stays valid.
  file->data_ = file->owned_.data();
  file->size_ = file->owned_.size();
  return file;
}

SharedFile::~SharedFile() {
  if (mapping_) ::munmap(mapping_, size_);
}

std::string_view SharedFile::bytesAt(uint64_t offset, uint64_t n) const {
  // Comparing with size_ - offset avoids an overflowing sum: of 100 bytes, 20 at offset 90 fail
  // since 20 > 10. Zero bytes at the very end are allowed.
  if (offset > size_ || n > size_ - offset) throw FatalError(kUnexpectedEnd);
  return bytes().substr(offset, n);
}

FileReader fileReaderNew(std::shared_ptr<const SharedFile> file) { return FileReader{std::move(file), {}, 0}; }

void fileReaderClose(FileReader& reader) { reader.frHandle.reset(); }

void fileReaderSeek(FileReader& reader, uint64_t offset) {
  reader.frBuffer = {};
  reader.frPosition = offset;
}

// Bytes fetched but not consumed do not count: after one 8192-byte fill with 100 bytes used, the
// result is 8192 - 8092 = 100.
uint64_t fileReaderGetPos(const FileReader& reader) { return reader.frPosition - reader.frBuffer.size(); }

std::string_view fileReaderFill(FileReader& reader) {
  if (!reader.frHandle) return {};
  uint64_t size = reader.frHandle->size();
  if (reader.frPosition >= size) return {};
  uint64_t n = std::min(kFillSize, size - reader.frPosition);
  std::string_view chunk = reader.frHandle->bytes().substr(reader.frPosition, n);
  reader.frPosition += n;
  return chunk;
}

std::string fileReaderGetBytes(FileReader& reader, int64_t n) {
  if (n <= 0) return {};
  auto want = static_cast<uint64_t>(n);
  if (reader.frBuffer.size() >= want) {
    std::string piece(reader.frBuffer.substr(0, want));
    reader.frBuffer.remove_prefix(want);
    return piece;
  }
  std::string joined(reader.frBuffer);
  reader.frBuffer = {};
  while (joined.size() < want) {
    std::string_view chunk = fileReaderFill(reader);
    // By now the buffer is empty and the position is at the end of the file, so a caller that
    // catches this must seek before it reads again.
    if (chunk.empty()) throw FatalError(kUnexpectedEnd);
    uint64_t missing = want - joined.size();
    if (chunk.size() > missing) {
      joined.append(chunk.substr(0, missing));
      // The unused tail still ends at frPosition, so the next read carries on without a gap.
      reader.frBuffer = chunk.substr(missing);
    } else {
      joined.append(chunk);
    }
  }
  return joined;
}

void throwParseFailure(const std::vector<std::string>& contexts, std::string_view message) {
  std::string text = "parsing failed: [";
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (i) text += ',';
    text += text::quotedLiteral(contexts[i]);
  }
  throw FatalError(text + "] : " + text::quotedLiteral(message));
}

void ReaderInput::notEnoughBytes() { throwParseFailure({kDemandInput}, kNotEnoughBytes); }

bool ReaderInput::fetch() {
  std::string_view chunk = fileReaderFill(reader_);
  if (chunk.empty()) return false;
  // The chunk starts where the buffered bytes end, so the input stays one slice.
  input_ = input_.empty() ? chunk : std::string_view(input_.data(), input_.size() + chunk.size());
  return true;
}

bool ReaderInput::atEnd() { return used_ == input_.size() && !fetch(); }

uint8_t ReaderInput::byte() {
  if (atEnd()) notEnoughBytes();
  return static_cast<uint8_t>(input_[used_++]);
}

std::string_view ReaderInput::take(uint64_t n) {
  // One fetch adds at most kFillSize bytes, so a large request loops: 20000 bytes from an empty
  // buffer take three. used_ never passes the view's size, so the subtraction cannot wrap.
  while (input_.size() - used_ < n) {
    if (!fetch()) notEnoughBytes();
  }
  std::string_view piece = input_.substr(used_, n);
  used_ += n;
  return piece;
}

// Keeps the bytes apart, in input order, rather than combining them into a number: 0x81 0x02 gives
// {1, 2}. A run cut off by the end of the file fails in byte().
std::vector<uint8_t> continuationBytesParser(ReaderInput& input) {
  std::vector<uint8_t> bytes;
  for (;;) {
    uint8_t b = input.byte();
    if (!(b & kContinuationBit)) {
      bytes.push_back(b);
      return bytes;
    }
    bytes.push_back(b & static_cast<uint8_t>(~kContinuationBit));
  }
}

}  // namespace kelvora::git
