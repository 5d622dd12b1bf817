// Reading pack and index files at arbitrary offsets.
//
// The open file (`SharedFile`) is shared, immutable and safe to use from any
// number of threads; all mutable state lives in the small `FileReader`, which
// is cheap to make per request over a shared file. So connection threads
// never share a file position and need no lock to read.
//
// A pack is read with pread into the reader's own buffers, never through a
// mapping: a file that shrinks under the running program (truncated, or
// rewritten in place) then only reads short, which fails that one request,
// where touching a mapped page past the new end would kill the process.
// Pack indexes are read the same way, a page at a time (store/index_pages).
//
// A reader has the buffer cell (bytes fetched and not yet consumed) and the
// position cell (the offset just after the last byte fetched); it fetches in
// chunks of `kFillSize`. The buffer is always a view of the reader's window:
// the bytes it fetched lately, kept in one immutable block that copies of
// the reader share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/io/file_system.h"
#include "text/fatal_error.h"

namespace kelvora::git {

// Bytes fetched per fill.
inline constexpr uint64_t kFillSize = 8192;

class SharedFile;

// The expected ways a file of the repository cannot be opened: it is gone
// (a repack removed it between the listing and the open), or it is not a
// regular file.
enum class OpenFailure { Missing, NotRegular };

// A file opened by SharedFile::openIfRegular: the file and its stamp, or why not.
struct OpenedFile {
  std::shared_ptr<const SharedFile> file;
  FileStamp stamp;
  std::optional<OpenFailure> failure;
  int error = 0;  // the system's reason for Missing
};

// An open file, read by offset for the life of the object, or its bytes held in memory.
class SharedFile {
 public:
  // Opens the file at `path` for reads by offset. Opened without blocking, and
  // only a regular file is kept (a FIFO or a device in the git directory
  // would stall or never end): throws FatalError "cannot open file: <path>: <reason>".
  static std::shared_ptr<const SharedFile> open(const std::filesystem::path& path);
  // As open, with the expected failures as values; any other failure to
  // open or examine the file throws FatalError "cannot open file: <path>: <reason>".
  static OpenedFile openIfRegular(const std::filesystem::path& path);
  // The file at `path` opened for reads by offset as readFileIfExists opens
  // it, with its failures: null when it is missing or a folder, FatalError
  // "can't read file <path>: not a regular file" for anything else not a
  // regular file.
  static std::shared_ptr<const SharedFile> openIfExists(const std::string& path);
  // As open, and the whole file read into memory at once.
  static std::shared_ptr<const SharedFile> load(const std::filesystem::path& path);
  // A file whose bytes are `bytes` (tests and in-memory data).
  static std::shared_ptr<const SharedFile> fromBytes(std::string bytes);
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // The size when opened.
  uint64_t size() const { return size_; }
  // The open descriptor, -1 for bytes held in memory.
  int descriptor() const { return fd_; }
  // The path it was opened at (empty for bytes in memory).
  const std::string& path() const { return path_; }
  // The bytes of a file held in memory (load, fromBytes); empty for one read by offset.
  std::string_view bytes() const { return owned_; }
  // The `n` bytes at `offset` of a file held in memory; throws FatalError
  // "unexpected end of file" when they are not all there.
  std::string_view bytesAt(uint64_t offset, uint64_t n) const;
  // Copies up to `n` bytes at `offset` to `out` and says how many: fewer only
  // where the file ends, or has shrunk since it was opened. Throws FatalError
  // "cannot read file: <path>: <reason>" when the system fails the read.
  uint64_t readAt(uint64_t offset, char* out, uint64_t n) const;

 private:
  SharedFile() = default;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string path_;
  std::string owned_;
};

// Per-use reading state over a shared file. Its cells keep one invariant:
// the buffer is a view of the window ending at the position, and the window
// holds the bytes fetched from its start up to the position (the block may
// hold more past it, which counts as not fetched). A window is never
// changed once made, so a copy of the reader may go on reading from it.
class FileReader {
 public:
  FileReader() = default;

  // The file read (null once closed, or for a reader made empty).
  const std::shared_ptr<const SharedFile>& file() const { return handle_; }
  // Fetched and not consumed.
  std::string_view buffer() const { return buffer_; }
  // The offset just after the last byte fetched.
  uint64_t position() const { return position_; }
  // The offset of the first byte of the window.
  uint64_t windowStart() const { return windowStart_; }
  // The bytes the window's block holds (fetched or not): what keeping the reader costs.
  size_t windowCapacity() const { return window_ ? window_->size() : 0; }
  // Makes `rest`, bytes of the window, the buffer (what a parse left
  // unconsumed); throws std::logic_error for bytes outside the window.
  void keepBuffer(std::string_view rest);

 private:
  friend FileReader fileReaderNew(std::shared_ptr<const SharedFile> file);
  friend void fileReaderClose(FileReader& reader);
  friend void fileReaderSeek(FileReader& reader, uint64_t offset);
  friend std::string_view fileReaderFetch(FileReader& reader, std::string_view keep, uint64_t n);
  friend std::string_view fileReaderWindow(const FileReader& reader);
  friend bool fileReaderSeekWithinWindow(FileReader& reader, uint64_t offset);
  friend std::string fileReaderGetBytes(FileReader& reader, int64_t n);
  friend class ReaderInput;
  std::shared_ptr<const SharedFile> handle_;
  std::string_view buffer_;
  uint64_t position_ = 0;
  std::shared_ptr<const std::string> window_;
  uint64_t windowStart_ = 0;
};

// A reader on `file`: empty buffer, position 0; reads nothing.
FileReader fileReaderNew(std::shared_ptr<const SharedFile> file);
// Opens `path` and runs `action` with a new reader on it; the file is released
// when the action ends, whether it returns or throws.
template <typename Action>
decltype(auto) withFileReader(const std::filesystem::path& path, Action&& action) {
  FileReader reader = fileReaderNew(SharedFile::open(path));
  return std::forward<Action>(action)(reader);
}
// Drops the reader's hold on its file.
void fileReaderClose(FileReader& reader);
// Empties the buffer and moves the position to `offset` (past the end is allowed).
void fileReaderSeek(FileReader& reader, uint64_t offset);
// The read point: the offset of the next byte the reader delivers.
uint64_t fileReaderGetPos(const FileReader& reader);
// The next chunk (up to kFillSize bytes, empty at the end of the file); advances
// the position cell and leaves the buffer cell alone.
std::string_view fileReaderFill(FileReader& reader);
// The next `n` bytes (nothing for n <= 0), joined; throws FatalError
// "unexpected end of file" when the file ends first.
std::string fileReaderGetBytes(FileReader& reader, int64_t n);
// Fetches up to `n` more bytes into a new window that begins with `keep` (the
// last bytes fetched, ending at the position cell) and gives them; empty at
// the end of the file. The buffer cell keeps its bytes, viewed in the new
// window, as long as they lie within `keep`; else it is emptied.
std::string_view fileReaderFetch(FileReader& reader, std::string_view keep, uint64_t n);
// The bytes the reader fetched since its window began, up to the position cell.
std::string_view fileReaderWindow(const FileReader& reader);
// Moves the read point to `offset` when the window holds the byte there,
// reading nothing: the buffer then holds the window's bytes from there on.
// False, with the reader unchanged, when it does not.
bool fileReaderSeekWithinWindow(FileReader& reader, uint64_t offset);
// The CRC-32 (zlib's crc32, computed by libdeflate's faster code) of the `n`
// bytes at `offset`, taken from the window when it holds them, else read
// again; FatalError "unexpected end of file" when the file ends first.
uint32_t fileReaderCrc32(const FileReader& reader, uint64_t offset, uint64_t n);

// Throws the fatal error of a failed grammar: "parsing failed: [\"c1\",...] : \"message\"".
[[noreturn]] void throwParseFailure(const std::vector<std::string>& contexts, std::string_view message);

// The input a grammar sees under fileReaderParse: the buffer first, then chunks
// fetched as the grammar asks for more. Running out after the end of the file is
// the failure ["demandInput"] : "not enough bytes".
class ReaderInput {
 public:
  explicit ReaderInput(FileReader& reader) : reader_(reader), input_(reader.buffer_) {}
  // True when no byte is left, even after fetching.
  bool atEnd();
  uint8_t byte();
  // The next `n` bytes, as a view of the file's bytes.
  std::string_view take(uint64_t n);
  // What the grammar has not consumed.
  std::string_view rest() const { return input_.substr(used_); }

 private:
  bool fetch();
  [[noreturn]] static void notEnoughBytes();
  FileReader& reader_;
  std::string_view input_;  // the buffer as it was, then what fetch() added
  size_t used_ = 0;
  // Windows the input moved out of, kept so that pieces taken stay valid.
  std::vector<std::shared_ptr<const std::string>> earlier_;
};

// Runs `grammar(ReaderInput&)` from the read point and gives its value; the buffer
// then holds exactly the bytes the grammar did not consume. A failed grammar throws
// and leaves the buffer cell as it was.
template <typename Grammar>
auto fileReaderParse(FileReader& reader, Grammar&& grammar) {
  ReaderInput input(reader);
  auto value = std::forward<Grammar>(grammar)(input);
  reader.keepBuffer(input.rest());
  return value;
}

// Grammar: a run of bytes with bit 0x80 set and the byte that ends it, the run's
// bytes with that bit cleared (at least one byte results).
std::vector<uint8_t> continuationBytesParser(ReaderInput& input);

}  // namespace kelvora::git
