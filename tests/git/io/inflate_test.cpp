/*
 * Builds zlib streams in memory, sets them inside a small file image and checks that inflating to
 * a declared size gives back the body and stops the reader right after the stream. readerAtStream
 * puts the stream behind a prefix that is read off first and, by default, ahead of trailer bytes
 * that must survive. The reader's position is where its last fill ended and its buffer holds bytes
 * not yet consumed, so fileReaderGetPos trails position by the buffer's length.
 */
#include "git/io/inflate.h"

#include <gtest/gtest.h>

#include "git/pack_test_helpers.h"
#include "git/io/whole_inflate.h"

namespace kelvora::git {
namespace {

using packtest::errorOf;
using packtest::noisyBytes;
using packtest::zlibStream;

constexpr std::string_view kPrefix = "HEADER";
constexpr std::string_view kTrailer = "NEXT ENTRY BYTES";

// A reader whose read point is the start of `stream`, with the header bytes
// before it already consumed from the buffer, as the entry reader leaves it.
FileReader readerAtStream(const std::string& stream, std::string_view after = kTrailer) {
  FileReader reader = fileReaderNew(SharedFile::fromBytes(std::string(kPrefix) + stream + std::string(after)));
  // Reading the prefix also pulls the bytes after it into the buffer, so a small stream is already
  // in memory when the inflate starts.
  fileReaderGetBytes(reader, static_cast<int64_t>(kPrefix.size()));
  return reader;
}

TEST(Inflate, BodiesOfEverySizeComeOutWholeAndLeaveTheReaderAfterTheStream) {
  for (size_t size : {0, 1, 16384, 16385, 40000, 300000}) {
    std::string body = noisyBytes(size, static_cast<uint32_t>(size));
    std::string stream = zlibStream(body);
    FileReader reader = readerAtStream(stream);
    EXPECT_EQ(fileReaderInflateToSize(reader, size), body) << size;
    // Checked before the trailer is read, because that read moves the position.
    EXPECT_EQ(fileReaderGetPos(reader), kPrefix.size() + stream.size()) << size;
    EXPECT_EQ(fileReaderGetBytes(reader, kTrailer.size()), kTrailer);
  }
}

TEST(Inflate, AStreamInsideTheBufferNeedsNoFill) {
  std::string stream = zlibStream("tiny");
  FileReader reader = readerAtStream(stream);
  // The position moves only on a fill, so the same value afterwards shows that the buffered bytes
  // were enough.
  uint64_t position = reader.position();
  EXPECT_EQ(fileReaderInflateToSize(reader, 4), "tiny");
  EXPECT_EQ(reader.position(), position);
  EXPECT_EQ(reader.buffer(), kTrailer);
}

TEST(Inflate, AStreamEndingAtTheEndOfTheFileLeavesAnEmptyBuffer) {
  std::string body = noisyBytes(20000);
  FileReader reader = readerAtStream(zlibStream(body), "");
  EXPECT_EQ(fileReaderInflateToSize(reader, body.size()), body);
  EXPECT_TRUE(reader.buffer().empty());
  EXPECT_EQ(fileReaderGetPos(reader), reader.position());
}

TEST(Inflate, TheTrailerInTheNextChunkIsStillRead) {
  // One stored block: the output is complete two bytes before the chunk ends,
  // and the last two trailer bytes arrive with the next fill.
  std::string body = noisyBytes(kFillSize - 9);
  std::string stream = zlibStream(body, Z_NO_COMPRESSION);
  // 2 bytes of zlib header, 5 of stored block header, kFillSize - 9 of body and 4 of checksum add
  // up to kFillSize + 2.
  ASSERT_EQ(stream.size(), kFillSize + 2);
  FileReader reader = fileReaderNew(SharedFile::fromBytes("pad" + stream + "rest"));
  fileReaderSeek(reader, 3);
  EXPECT_EQ(fileReaderInflateToSize(reader, body.size()), body);
  EXPECT_EQ(reader.buffer(), "rest");
  // The first fill takes kFillSize bytes from offset 3; the second takes the 6 that remain, two of
  // checksum and four of "rest".
  EXPECT_EQ(reader.position(), 3 + kFillSize + 6);
}

TEST(Inflate, BodiesBeyondTheOneCallLimitStreamThroughZlib) {
  std::string body(kMaxWholeInflate + 1, 'z');
  std::string stream = zlibStream(body, Z_BEST_SPEED);
  FileReader reader = readerAtStream(stream);
  // A failing EXPECT_EQ would print both huge strings; comparing inside EXPECT_TRUE does not.
  EXPECT_TRUE(fileReaderInflateToSize(reader, body.size()) == body);
  EXPECT_EQ(fileReaderGetPos(reader), kPrefix.size() + stream.size());
  EXPECT_EQ(fileReaderGetBytes(reader, kTrailer.size()), kTrailer);
}

// Three kinds of failure stay apart: a size that disagrees with the stream, input that runs out,
// and data zlib itself rejects with -3, its Z_DATA_ERROR.
TEST(Inflate, StreamsThatDoNotMatchTheirSizeAreFatal) {
  std::string body = noisyBytes(50000);
  std::string stream = zlibStream(body);
  std::string badTrailer = stream;
  // The stream ends in its checksum, so this flips one checksum bit and leaves the compressed data
  // intact.
  badTrailer.back() ^= 1;
  std::string badData = stream;
  badData[40] ^= 0x55;
  badData[41] ^= 0x55;
  std::string raw = stream.substr(2);
  // zlib header asking for a preset dictionary (FDICT), checksum adjusted.
  std::string needDict = "\x78\xbb\x00\x00\x00\x01" + stream.substr(2);
  struct Case {
    const char* name;
    std::string stream;
    uint64_t size;
    const char* error;
  } cases[] = {
      {"shorter than declared", stream, body.size() + 1, "corrupt pack entry"},
      {"longer than declared", stream, body.size() - 1, "corrupt pack entry"},
      {"declared far too big", stream, uint64_t{1} << 62, "corrupt pack entry"},
      {"declared zero", stream, 0, "corrupt pack entry"},
      {"truncated file", stream.substr(0, stream.size() / 2), body.size(), "unexpected end of file"},
      {"wrong checksum", badTrailer, body.size(), "zlib error: -3"},
      {"corrupt deflate data", badData, body.size(), "zlib error: -3"},
      {"no zlib header", raw, body.size(), "zlib error: -3"},
      {"preset dictionary", needDict, body.size(), "corrupt pack entry"},
      {"empty input", "", 10, "unexpected end of file"},
  };
  for (const Case& c : cases) {
    // No trailer here: a truncated stream must meet the end of the file, not read trailer bytes as
    // compressed data.
    FileReader reader = readerAtStream(c.stream, "");
    EXPECT_EQ(errorOf([&] { fileReaderInflateToSize(reader, c.size); }), c.error) << c.name;
  }
}

}  // namespace
}  // namespace kelvora::git
