/*
 * Checks that a FileReader keeps its place in a shared file while parsing, seeking and filling.
 * The position is where the next chunk is read, and the buffer holds fetched bytes not yet
 * consumed, so the read point is the position less the buffer's size. Parsing and getBytes use up
 * the buffer before fetching more, and a seek throws it away. Errors are compared as exact text
 * where callers can see it.
 */
#include "git/io/file_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "git/io/big_endian.h"
#include "git/pack_test_helpers.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::errorOf;

// Backs the reader with memory, so that most tests need no file on disk.
FileReader readerOver(std::string bytes) { return fileReaderNew(SharedFile::fromBytes(std::move(bytes))); }

std::string counting(size_t n) {
  std::string out(n, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 256 shifts each block by one, so a read from the
  // wrong block shows. Byte 0 is 0 and byte 256 is 1.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i * 7 + i / 256);
  return out;
}

TEST(FileReader, ParseFetchesOneChunkAndKeepsTheRestBuffered) {
  FileReader reader = readerOver(counting(100));
  EXPECT_EQ(fileReaderGetPos(reader), 0u);
  std::string_view record = fileReaderParse(reader, [](ReaderInput& in) { return in.take(12); });
  EXPECT_EQ(record, counting(100).substr(0, 12));
  // The file is shorter than a chunk, so one fetch takes all 100 bytes; 12 are consumed, and the
  // read point is 100 - 88 = 12.
  EXPECT_EQ(reader.buffer().size(), 88u);
  EXPECT_EQ(reader.position(), 100u);
  EXPECT_EQ(fileReaderGetPos(reader), 12u);
}

TEST(FileReader, SeekThenFillReadsOneChunkFromTheOffset) {
  std::string bytes = counting(20000);
  FileReader reader = readerOver(bytes);
  // Leaves bytes in the buffer, which the seek must drop or the fill would not start at 5000.
  fileReaderGetBytes(reader, 3);
  fileReaderSeek(reader, 5000);
  EXPECT_TRUE(reader.buffer().empty());
  std::string_view chunk = fileReaderFill(reader);
  EXPECT_EQ(chunk, std::string_view(bytes).substr(5000, 8192));
  // 5000 + 8192. The chunk goes to the caller and is not buffered, so whoever wants to keep a part
  // hands it back with keepBuffer.
  EXPECT_EQ(reader.position(), 13192u);
  EXPECT_TRUE(reader.buffer().empty());
  // Seeking past the end is no error in itself; the fill then gives an empty chunk.
  fileReaderSeek(reader, 30000);
  EXPECT_TRUE(fileReaderFill(reader).empty());
}

TEST(FileReader, GetBytesJoinsBufferAndNewChunkAndReadsNothingWhenBuffered) {
  std::string bytes = counting(20000);
  FileReader reader = readerOver(bytes);
  fileReaderSeek(reader, 100);
  reader.keepBuffer(fileReaderFill(reader).substr(8184));  // 8 bytes buffered, read point 8284
  EXPECT_EQ(fileReaderGetBytes(reader, 20), bytes.substr(8284, 20));
  // 8 of the 20 bytes came from the buffer and 12 from the new chunk, which leaves 8192 - 12 =
  // 8180.
  EXPECT_EQ(reader.buffer().size(), 8180u);
  EXPECT_EQ(reader.position(), 8292u + 8192u);

  uint64_t position = reader.position();
  // Starts at 8284 + 20 = 8304 and takes exactly what is buffered, so the position must not move.
  EXPECT_EQ(fileReaderGetBytes(reader, 8180), bytes.substr(8304, 8180));
  EXPECT_EQ(reader.position(), position);
  EXPECT_TRUE(reader.buffer().empty());
  EXPECT_EQ(fileReaderGetBytes(reader, 0), "");
  // A negative count acts like zero: it gives an empty string and fetches nothing, even with the
  // buffer empty.
  EXPECT_EQ(fileReaderGetBytes(reader, -4), "");
  EXPECT_EQ(reader.position(), position);
}

TEST(FileReader, ReadingPastTheEndIsAFatalErrorNotAWait) {
  FileReader reader = readerOver(counting(30));
  fileReaderSeek(reader, 25);
  // Five bytes are left, and they are not handed out as a short result.
  EXPECT_EQ(errorOf([&] { fileReaderGetBytes(reader, 20); }), "unexpected end of file");
  fileReaderSeek(reader, 1000);
  EXPECT_EQ(errorOf([&] { fileReaderGetBytes(reader, 1); }), "unexpected end of file");
  // The same lack of bytes has another text when it is met inside a parse.
  EXPECT_EQ(errorOf([&] { fileReaderParse(reader, [](ReaderInput& in) { return in.byte(); }); }),
            "parsing failed: [\"demandInput\"] : \"not enough bytes\"");
}

TEST(FileReader, ARecordSplitAcrossChunksParsesAsOne) {
  std::string bytes = counting(kFillSize * 2);
  FileReader reader = readerOver(bytes);
  // The word starts three bytes before the kFillSize mark and ends one byte past it.
  fileReaderSeek(reader, kFillSize - 3);
  auto word = fileReaderParse(reader, [](ReaderInput& in) { return readBigEndian32(in.take(4)); });
  EXPECT_EQ(word, readBigEndian32(std::string_view(bytes).substr(kFillSize - 3)));
  EXPECT_EQ(fileReaderGetPos(reader), kFillSize + 1);
}

TEST(FileReader, AGrammarThatConsumesNothingKeepsEveryFetchedByte) {
  FileReader reader = readerOver(counting(20000));
  fileReaderSeek(reader, 10);
  fileReaderParse(reader, [](ReaderInput& in) {
    // More than one chunk of 8192, so the parse has to fetch again midway. The read point ends at
    // 10 + 9000 = 9010.
    in.take(9000);
    return 0;
  });
  EXPECT_EQ(fileReaderGetPos(reader), 9010u);
  // Looks at the input without taking any; a byte dropped here would move the read point.
  fileReaderParse(reader, [](ReaderInput& in) { return in.atEnd(); });
  EXPECT_EQ(fileReaderGetPos(reader), 9010u);
}

TEST(FileReader, AFailedParseLeavesTheBufferAsItWas) {
  FileReader reader = readerOver(counting(100));
  fileReaderGetBytes(reader, 10);
  std::string_view before = reader.buffer();
  // Only the fact of an error matters here, not its text. The file has 100 bytes, so 500 can't be
  // had.
  EXPECT_NE(errorOf([&] { fileReaderParse(reader, [](ReaderInput& in) { return in.take(500); }); }), "no error");
  EXPECT_EQ(reader.buffer(), before);
  fileReaderSeek(reader, 40);
  EXPECT_EQ(fileReaderGetBytes(reader, 2), counting(100).substr(40, 2));
}

TEST(FileReader, ContinuationBytesClearTheirHighBit) {
  // A set high bit says that another byte follows, and the first byte without it ends the run.
  // 0x91 0x2e gives 0x11 0x2e. In the last case the run ends at 0x05, so 0x99 stays unread and the
  // read point is 2.
  struct Case {
    std::string bytes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"\x05", {0x05}},
      {"\x91\x2e", {0x11, 0x2e}},
      {"\x80\x00"s, {0x00, 0x00}},
      {"\xff\xff\x7f", {0x7f, 0x7f, 0x7f}},
      {"\x85\x05\x99", {0x05, 0x05}},
  };
  for (const Case& c : cases) {
    FileReader reader = readerOver(c.bytes);
    EXPECT_EQ(fileReaderParse(reader, continuationBytesParser), c.expected);
    EXPECT_EQ(fileReaderGetPos(reader), c.expected.size());
  }
  // The only byte promises another one, and the input ends.
  FileReader cut = readerOver("\xff");
  EXPECT_EQ(errorOf([&] { fileReaderParse(cut, continuationBytesParser); }),
            "parsing failed: [\"demandInput\"] : \"not enough bytes\"");
}

TEST(FileReader, OpeningAMissingFileNamesThePath) {
  std::string error = errorOf([] { SharedFile::open("/nonexistent/kelvora/x.pack"); });
  // Tests for a prefix: what follows is the system's own reason, which may differ.
  EXPECT_EQ(error.rfind("cannot open file: /nonexistent/kelvora/x.pack: ", 0), 0u) << error;
}

TEST(FileReader, ReadersOnOneSharedFileKeepTheirOwnPositions) {
  testing::TempDir dir;
  std::string bytes = counting(1 << 18);
  packtest::writeFile(dir.path() / "data", bytes);
  auto file = SharedFile::open(dir.path() / "data");
  std::vector<std::thread> threads;
  // One slot per thread, so no lock is needed; the slots are read only after all threads are
  // joined.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      FileReader reader = fileReaderNew(file);
      // Different starts and a step of 997 keep the threads at different offsets of the one file.
      for (uint64_t offset = t * 13; offset + 100 < bytes.size(); offset += 997) {
        fileReaderSeek(reader, offset);
        if (fileReaderGetBytes(reader, 100) != bytes.substr(offset, 100)) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

TEST(FileReader, AFileCutShortUnderTheReaderEndsItsReadsWithAnError) {
  testing::TempDir dir;
  std::string bytes = counting(1 << 16);
  packtest::writeFile(dir.path() / "data", bytes);
  FileReader reader = fileReaderNew(SharedFile::open(dir.path() / "data"));
  EXPECT_EQ(fileReaderGetBytes(reader, 10), bytes.substr(0, 10));
  FileReader copy = reader;  // shares the window it fetched
  std::filesystem::resize_file(dir.path() / "data", 5000);
  EXPECT_EQ(fileReaderGetBytes(copy, 20), bytes.substr(10, 20)) << "fetched before the cut";
  // 4990 + 20 = 5010 runs past the new end at 5000, though not past the length the file had when
  // opened.
  fileReaderSeek(reader, 4990);
  EXPECT_EQ(errorOf([&] { fileReaderGetBytes(reader, 20); }), "unexpected end of file");
  fileReaderSeek(reader, 30000);
  EXPECT_EQ(errorOf([&] { fileReaderParse(reader, [](ReaderInput& in) { return in.byte(); }); }),
            "parsing failed: [\"demandInput\"] : \"not enough bytes\"");
  // The first 100 bytes survive the cut, so their checksum must equal that of the same bytes in
  // memory.
  EXPECT_EQ(fileReaderCrc32(reader, 0, 100), fileReaderCrc32(readerOver(bytes), 0, 100));
  // 4000 + 2000 ends beyond the 5000 bytes left.
  EXPECT_EQ(errorOf([&] { fileReaderCrc32(reader, 4000, 2000); }), "unexpected end of file");
}

TEST(FileReader, AFifoOrADeviceIsNotOpened) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0644), 0);
  // None of these has a fixed length to read: a plain open of a fifo waits for a writer, and
  // /dev/zero never ends.
  for (std::string path : {(dir.path() / "fifo").string(), std::string("/dev/zero"), dir.path().string()}) {
    EXPECT_EQ(errorOf([&] { SharedFile::open(path); }), "cannot open file: " + path + ": not a regular file");
  }
}

TEST(BigEndian, ReadsUnsignedWordsMostSignificantFirst) {
  EXPECT_EQ(readBigEndian32("\xff\x74\x4f\x63"), 0xff744f63u);
  // The s suffix keeps the zero bytes; as a plain C string this would end at the first one.
  EXPECT_EQ(readBigEndian32("\x00\x00\x00\x02"s), 2u);
  EXPECT_EQ(readBigEndian32("\x00\x00\x01\x00"s), 256u);
  // Bytes after the first four are ignored.
  EXPECT_EQ(readBigEndian32("\x00\x00\x00\x05\xff\xff"s), 5u);
  EXPECT_EQ(readBigEndian64("\x80\x00\x00\x01\x00\x00\x00\x02"s), 0x8000000100000002ull);
  // The index named is the first one missing, which equals the length: "abc" has 0 to 2, so
  // reading 3 fails.
  EXPECT_EQ(errorOf([] { readBigEndian32("abc"); }), "bytes.index: index too large: 3, length = 3");
  EXPECT_EQ(errorOf([] { readBigEndian32("a"); }), "bytes.index: index too large: 1, length = 1");
  EXPECT_EQ(errorOf([] { readBigEndian32(""); }), "bytes.index: index too large: 0, length = 0");
}

}  // namespace
}  // namespace kelvora::git
