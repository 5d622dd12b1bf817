/*
 * Reads files at arbitrary offsets, from a descriptor or from bytes in memory, and layers a
 * buffered reader and a small parser input on top. Bytes come in through SharedFile::readAt;
 * fileReaderFetch puts them in a new window behind the bytes the caller wants kept, and the buffer
 * becomes a view into that window. ReaderInput starts from the reader's buffer and fetches through
 * the same function, so a parse and plain reads advance one position. A fetch replaces the window
 * and leaves the old block unchanged, which keeps the views of reader copies valid.
 */
#include "git/io/file_reader.h"

#include "text/quoted_literal.h"
#include "text/uninitialized_string.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

namespace kelvora::git {
namespace {
// Files at least this large are closed aside once deleted (see ~SharedFile).
constexpr uint64_t kCloseAsideFrom = uint64_t{16} << 20;
constexpr const char* kUnexpectedEnd = "unexpected end of file";
constexpr const char* kDemandInput = "demandInput";
constexpr const char* kNotEnoughBytes = "not enough bytes";
constexpr uint8_t kContinuationBit = 0x80;
// Bytes summed per read when a checksum's range is read again.
constexpr uint64_t kChecksumPiece = 64 * 1024;

[[noreturn]] void failOpen(const std::filesystem::path& path, const std::string& reason) {
  throw FatalError("cannot open file: " + path.string() + ": " + reason);
}
}  // namespace

OpenedFile SharedFile::openIfRegular(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // ENOTDIR means a parent in the path is not a folder, so nothing can exist there. errno is
  // carried in the result because `open` turns it into text only later.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return {nullptr, {}, OpenFailure::Missing, errno};
  if (fd < 0) failOpen(path, std::strerror(errno));
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->fd_ = fd;  // closed by the destructor from here on
  file->path_ = path.string();
  struct stat info {};
  if (::fstat(fd, &info) != 0) failOpen(path, std::strerror(errno));
  // Returning here drops `file`, whose destructor closes the descriptor.
  if (!S_ISREG(info.st_mode)) return {nullptr, {}, OpenFailure::NotRegular, 0};
  file->size_ = static_cast<uint64_t>(info.st_size);
  return {std::move(file), stampOf(info), std::nullopt, 0};
}

std::shared_ptr<const SharedFile> SharedFile::open(const std::filesystem::path& path) {
  OpenedFile opened = openIfRegular(path);
  if (opened.failure == OpenFailure::Missing) failOpen(path, std::strerror(opened.error));
  if (opened.failure == OpenFailure::NotRegular) failOpen(path, "not a regular file");
  return std::move(opened.file);
}

std::shared_ptr<const SharedFile> SharedFile::openIfExists(const std::string& path) {
  struct stat info {};
  std::optional<int> fd = openFileIfExists(path, &info);
  if (!fd) return nullptr;
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->fd_ = *fd;
  file->path_ = path;
  file->size_ = static_cast<uint64_t>(info.st_size);
  return file;
}

std::shared_ptr<const SharedFile> SharedFile::load(const std::filesystem::path& path) {
  std::shared_ptr<const SharedFile> opened = open(path);
  std::string bytes = text::uninitializedString(opened->size());
  // The file can shrink between the open and this read; cutting to the count read drops the
  // unfilled tail, so fromBytes records the size really held.
  bytes.resize(opened->readAt(0, bytes.data(), bytes.size()));
  return fromBytes(std::move(bytes));
}

std::shared_ptr<const SharedFile> SharedFile::fromBytes(std::string bytes) {
  std::shared_ptr<SharedFile> file(new SharedFile());
  file->owned_ = std::move(bytes);
  file->size_ = file->owned_.size();
  return file;
}

SharedFile::~SharedFile() {
  if (fd_ < 0) return;
  // The last close of a file already deleted (a pack a gc replaced) frees its
  // cached pages, tens of milliseconds for a large pack: that is done aside,
  // not in the request that happened to let go of it last.
  struct ::stat status {};
  // A link count of 0 means no name is left, so this close may free the file's pages. The size
  // test comes first and spares smaller files the fstat.
  if (size_ >= kCloseAsideFrom && ::fstat(fd_, &status) == 0 && status.st_nlink == 0) {
    try {
      // The descriptor is captured by value because the object is gone by the time the thread
      // runs. The return that follows keeps it from being closed twice.
      std::thread([fd = fd_] { ::close(fd); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to be had: closed here after all.
    }
  }
  ::close(fd_);
}

std::string_view SharedFile::bytesAt(uint64_t offset, uint64_t n) const {
  // Written with a subtraction because offset + n could wrap. With 10 bytes held, offset 8 and n
  // 5, 5 > 2 throws. A file read by offset holds no bytes here, so a nonzero n fails.
  if (offset > owned_.size() || n > owned_.size() - offset) throw FatalError(kUnexpectedEnd);
  return bytes().substr(offset, n);
}

uint64_t SharedFile::readAt(uint64_t offset, char* out, uint64_t n) const {
  if (fd_ < 0) {
    if (offset >= owned_.size()) return 0;
    uint64_t length = std::min<uint64_t>(n, owned_.size() - offset);
    std::memcpy(out, owned_.data() + offset, length);
    return length;
  }
  uint64_t done = 0;
  // pread may give fewer bytes than asked before the end, so only a result of 0 counts as the end.
  // It also leaves the descriptor's own position alone, which lets threads share it.
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FatalError("cannot read file: " + path_ + ": " + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

FileReader fileReaderNew(std::shared_ptr<const SharedFile> file) {
  FileReader reader;
  reader.handle_ = std::move(file);
  return reader;
}

// `rest` has to end at the position, as ReaderInput::rest() does, since fileReaderGetPos derives
// the read point from the buffer's length.
void FileReader::keepBuffer(std::string_view rest) {
  const std::string_view window = fileReaderWindow(*this);
  const bool inWindow =
      rest.empty() || (rest.data() >= window.data() && rest.data() + rest.size() <= window.data() + window.size());
  if (!inWindow) throw std::logic_error("a reader's buffer must be a tail of its window");
  buffer_ = rest.empty() ? std::string_view() : rest;
}

void fileReaderClose(FileReader& reader) {
  reader.handle_.reset();
  reader.buffer_ = {};
  reader.window_.reset();
}

void fileReaderSeek(FileReader& reader, uint64_t offset) {
  reader.buffer_ = {};
  reader.position_ = offset;
  reader.window_.reset();
  reader.windowStart_ = offset;
}

// With the position at 8192 and 100 bytes unconsumed, the next byte delivered is at 8092.
uint64_t fileReaderGetPos(const FileReader& reader) { return reader.position() - reader.buffer().size(); }

std::string_view fileReaderWindow(const FileReader& reader) {
  if (!reader.window_) return {};
  return std::string_view(*reader.window_).substr(0, reader.position_ - reader.windowStart_);
}

bool fileReaderSeekWithinWindow(FileReader& reader, uint64_t offset) {
  const std::string_view window = fileReaderWindow(reader);
  // The first test keeps the unsigned subtraction from wrapping. An offset equal to the position
  // is refused too, as the window holds no byte there.
  if (offset < reader.windowStart_ || offset - reader.windowStart_ >= window.size()) return false;
  reader.buffer_ = window.substr(offset - reader.windowStart_);
  return true;
}

std::string_view fileReaderFetch(FileReader& reader, std::string_view keep, uint64_t n) {
  if (!reader.handle_) return {};
  uint64_t size = reader.handle_->size();
  if (reader.position_ >= size) return {};
  // Clamped to the size seen at open: at position 8192 of a 10000-byte file, a request for 8192
  // becomes 1808.
  n = std::min(n, size - reader.position_);
  // Where the buffer lies in `keep`, to view it in the new window.
  const char* bufferAt = reader.buffer_.empty() ? nullptr : reader.buffer_.data();
  // The buffer is remembered as an offset into `keep`, because its pointer refers to the old
  // window, which may be freed below.
  const bool bufferKept = bufferAt != nullptr && bufferAt >= keep.data() &&
                          bufferAt + reader.buffer_.size() <= keep.data() + keep.size();
  const size_t bufferOffset = bufferKept ? static_cast<size_t>(bufferAt - keep.data()) : 0;
  const size_t bufferLength = bufferKept ? reader.buffer_.size() : 0;
  auto next = std::make_shared<std::string>(text::uninitializedString(keep.size() + n));
  if (!keep.empty()) std::memcpy(next->data(), keep.data(), keep.size());
  // A read that throws leaves the reader as it was, since its cells change only after this call.
  uint64_t got = reader.handle_->readAt(reader.position_, next->data() + keep.size(), n);
  next->resize(keep.size() + got);
  // `keep` ends at the old position, so the window starts that many bytes before it: position 8192
  // with 100 kept bytes gives 8092. This must run before the position advances.
  reader.windowStart_ = reader.position_ - keep.size();
  reader.position_ += got;
  reader.window_ = std::move(next);
  reader.buffer_ = std::string_view(*reader.window_).substr(bufferOffset, bufferLength);
  return std::string_view(*reader.window_).substr(keep.size());
}

std::string_view fileReaderFill(FileReader& reader) { return fileReaderFetch(reader, reader.buffer(), kFillSize); }

uint32_t fileReaderCrc32(const FileReader& reader, uint64_t offset, uint64_t n) {
  uint32_t crc = 0;
  const std::string_view window = fileReaderWindow(reader);
  if (offset >= reader.windowStart() && offset - reader.windowStart() <= window.size() &&
      n <= window.size() - (offset - reader.windowStart())) {
    std::string_view bytes = window.substr(offset - reader.windowStart(), n);
    return libdeflate_crc32(crc, bytes.data(), bytes.size());
  }
  // Outside the window the range is read directly from the file in pieces, without moving the
  // reader's cells.
  if (!reader.file()) throw FatalError(kUnexpectedEnd);
  std::string piece = text::uninitializedString(std::min(n, kChecksumPiece));
  for (uint64_t done = 0; done < n;) {
    uint64_t want = std::min<uint64_t>(piece.size(), n - done);
    uint64_t got = reader.file()->readAt(offset + done, piece.data(), want);
    if (got < want) throw FatalError(kUnexpectedEnd);
    crc = libdeflate_crc32(crc, piece.data(), got);
    done += got;
  }
  return crc;
}

std::string fileReaderGetBytes(FileReader& reader, int64_t n) {
  if (n <= 0) return {};
  auto want = static_cast<uint64_t>(n);
  if (reader.buffer_.size() >= want) {
    std::string piece(reader.buffer_.substr(0, want));
    reader.buffer_.remove_prefix(want);
    return piece;
  }
  std::string joined(reader.buffer_);
  // The buffer's bytes are already in `joined`; emptying it keeps fileReaderFill from copying them
  // into the next window. If the file then ends early, they stay consumed.
  reader.buffer_ = {};
  while (joined.size() < want) {
    std::string_view chunk = fileReaderFill(reader);
    if (chunk.empty()) throw FatalError(kUnexpectedEnd);
    uint64_t missing = want - joined.size();
    // For 10000 bytes with 100 buffered, the first chunk brings `joined` to 8292; the second gives
    // 1708 and leaves 6484 as the buffer, still ending at the position.
    if (chunk.size() > missing) {
      joined.append(chunk.substr(0, missing));
      reader.buffer_ = chunk.substr(missing);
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
  // The input ends at the position cell, so the new window holds it and the
  // chunk after it as one slice.
  if (reader_.window_) earlier_.push_back(reader_.window_);
  std::string_view chunk = fileReaderFetch(reader_, input_, kFillSize);
  if (chunk.empty()) return false;
  // The new window starts with a copy of the old input, so stepping back from the chunk by its
  // length reaches that copy. `used_` is an offset and stays valid.
  input_ = std::string_view(chunk.data() - input_.size(), input_.size() + chunk.size());
  return true;
}

// Fetches only once the input is used up, so a grammar that stops earlier causes no read.
bool ReaderInput::atEnd() { return used_ == input_.size() && !fetch(); }

uint8_t ReaderInput::byte() {
  if (atEnd()) notEnoughBytes();
  return static_cast<uint8_t>(input_[used_++]);
}

std::string_view ReaderInput::take(uint64_t n) {
  // One fetch adds at most kFillSize bytes, so this may loop: take(20000) on an empty input needs
  // three. The piece stays valid while this ReaderInput lives, even if later fetches replace the
  // window.
  while (input_.size() - used_ < n) {
    if (!fetch()) notEnoughBytes();
  }
  std::string_view piece = input_.substr(used_, n);
  used_ += n;
  return piece;
}

// The bytes 0x81 0x05 give {1, 5}: the first has the bit set and continues the run, the second
// ends it.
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
