// Reading pack and index files at arbitrary offsets without loading them.
//
// The open file (`SharedFile`, a read-only mapping) is shared, immutable and
// safe to use from any number of threads; all mutable state lives in the
// small `FileReader`, which is cheap to make per request over a shared file.
// So connection threads never share a file position and need no lock to read.
//
// A reader has the buffer cell (bytes fetched and not yet consumed) and the
// position cell (the offset just after the last byte fetched); it fetches in
// chunks of `kFillSize`. Because the file is mapped, the buffer is always the
// slice [position - buffer length, position) of the mapping: nothing is copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/fatal_error.h"

namespace kelvora::git {

// Bytes fetched per fill.
inline constexpr uint64_t kFillSize = 8192;

// An open file's bytes, mapped read-only for the life of the object.
class SharedFile {
 public:
  // Maps the file at `path`; throws FatalError "cannot open file: <path>: <reason>".
  static std::shared_ptr<const SharedFile> open(const std::filesystem::path& path);
  // A file whose bytes are `bytes` (tests and in-memory data).
  static std::shared_ptr<const SharedFile> fromBytes(std::string bytes);
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  std::string_view bytes() const { return {data_, size_}; }
  uint64_t size() const { return size_; }
  // The `n` bytes at `offset`; throws FatalError "unexpected end of file" when they are not all there.
  std::string_view bytesAt(uint64_t offset, uint64_t n) const;

 private:
  SharedFile() = default;
  const char* data_ = nullptr;
  uint64_t size_ = 0;
  void* mapping_ = nullptr;
  std::string owned_;
};

// Per-use reading state over a shared file.
struct FileReader {
  std::shared_ptr<const SharedFile> frHandle;
  std::string_view frBuffer;  // a slice of frHandle's bytes ending at frPosition
  uint64_t frPosition = 0;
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

// Throws the fatal error of a failed grammar: "parsing failed: [\"c1\",...] : \"message\"".
[[noreturn]] void throwParseFailure(const std::vector<std::string>& contexts, std::string_view message);

// The input a grammar sees under fileReaderParse: the buffer first, then chunks
// fetched as the grammar asks for more. Running out after the end of the file is
// the failure ["demandInput"] : "not enough bytes".
class ReaderInput {
 public:
  explicit ReaderInput(FileReader& reader) : reader_(reader), input_(reader.frBuffer) {}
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
  std::string_view input_;
  size_t used_ = 0;
};

// Runs `grammar(ReaderInput&)` from the read point and gives its value; the buffer
// then holds exactly the bytes the grammar did not consume. A failed grammar throws
// and leaves the buffer cell as it was.
template <typename Grammar>
auto fileReaderParse(FileReader& reader, Grammar&& grammar) {
  ReaderInput input(reader);
  auto value = std::forward<Grammar>(grammar)(input);
  reader.frBuffer = input.rest();
  return value;
}

// Grammar: a run of bytes with bit 0x80 set and the byte that ends it, the run's
// bytes with that bit cleared (at least one byte results).
std::vector<uint8_t> continuationBytesParser(ReaderInput& input);

}  // namespace kelvora::git
