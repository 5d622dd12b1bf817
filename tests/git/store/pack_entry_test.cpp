/*
 * Checks how entries are read out of a pack, on small packs assembled in memory and on files on
 * disk. PackBuilder appends entries and hands back their offsets; a reader over its bytes then
 * goes to such an offset for the entry header, the delta base if there is one, and the compressed
 * body. Delta entries come back as their raw delta with a pointer to the base, which the caller
 * has to resolve. The later tests cover the pack header, the listing of packs in a directory and
 * the walk over a whole pack.
 */
#include "git/store/pack_entry.h"

#include <gtest/gtest.h>

#include "git/layout/git_paths.h"
#include "git/object/object_from_raw.h"
#include "git/store/pack_file.h"
#include "git/pack_test_helpers.h"
#include "git/pack_walk.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::bigEndianWord;
using packtest::entryHeader;
using packtest::errorOf;
using packtest::zlibStream;

// Expected when an entry header, a distance or the pack header runs out of bytes. A cut base ref
// or body ends in "unexpected end of file" instead.
constexpr const char* kCutShort = "parsing failed: [\"demandInput\"] : \"not enough bytes\"";


// The back-distance bytes of an offset delta.
std::string distanceBytes(uint64_t d) {
  // The last byte holds the low seven bits; each earlier one is stored less one, because the
  // decoder adds it back. For 300 the low part is 44 and the rest is 2, stored as 1, which gives
  // 81 2c.
  std::string out(1, static_cast<char>(d & 0x7f));
  while (d >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (--d & 0x7f)));
  return out;
}

// A pack being written: header, then entries appended at known offsets.
struct PackBuilder {
  std::string bytes = "PACK"s + bigEndianWord(2) + bigEndianWord(0);
  uint32_t count = 0;
  uint64_t add(std::string entry) {
    uint64_t offset = bytes.size();
    bytes += entry;
    // Bytes 8 to 11 of the header hold the entry count, kept in step with each addition. No
    // checksum is appended, so the last entry ends where the bytes end.
    bytes.replace(8, 4, bigEndianWord(++count));
    return offset;
  }
  uint64_t whole(int code, std::string_view body) { return add(entryHeader(code, body.size()) + zlibStream(body)); }
  FileReader reader() const { return fileReaderNew(SharedFile::fromBytes(bytes)); }
};

std::pair<int32_t, uint64_t> headerOf(std::string bytes) {
  FileReader reader = fileReaderNew(SharedFile::fromBytes(std::move(bytes)));
  return fileReaderParse(reader, packEntryHeaderParser);
}

// The first byte carries the type in bits 4-6 and the low four bits of the size; following bytes
// add seven bits each. So 95 0a is type 1 with size 5 + 10 * 16 = 165. In 60 05 the first byte has
// no high bit, so the 05 is not part of the header.
TEST(PackEntry, HeadersGiveTypeCodeAndSize) {
  EXPECT_EQ(headerOf("\x3f"), std::pair(3, uint64_t{15}));
  EXPECT_EQ(headerOf("\x95\x0a"), std::pair(1, uint64_t{165}));
  EXPECT_EQ(headerOf("\x10"), std::pair(1, uint64_t{0}));
  EXPECT_EQ(headerOf("\x60\x05"), std::pair(6, uint64_t{0}));
  EXPECT_EQ(headerOf(entryHeader(2, 0x123456789ull)), std::pair(2, uint64_t{0x123456789ull}));
  // Ten size bytes and more: only what fits in 64 bits counts, nothing fails.
  EXPECT_EQ(headerOf("\xbf" + std::string(9, '\xff') + "\x01"), std::pair(3, UINT64_MAX));
  EXPECT_EQ(headerOf("\xb0" + std::string(12, '\x80') + "\x01"), std::pair(3, uint64_t{0}));
  EXPECT_EQ(errorOf([] { headerOf("\x95"); }), kCutShort);
}

TEST(PackEntry, BackDistancesAddOnePerContinuation) {
  // One is added before each shift by seven: 01 7f is (1 + 1) * 128 + 127 = 383, and three zero
  // bytes are ((0 + 1) * 128 + 1) * 128 = 16512. Two-byte codes thus begin at 128, right after the
  // largest one-byte value. Ten bytes of 0xff exceed 64 bits.
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t distance;
  } cases[] = {{{0x05}, 5}, {{0x00, 0x00}, 128}, {{0x01, 0x7f}, 383}, {{0x7f, 0x7f}, 16511}, {{0x00, 0x00, 0x00}, 16512}};
  for (const Case& c : cases) EXPECT_EQ(ofsDeltaDistance(c.bytes), c.distance);
  EXPECT_EQ(errorOf([] { ofsDeltaDistance({}); }), "cannot happen");
  EXPECT_EQ(errorOf([] { ofsDeltaDistance(std::vector<uint8_t>(10, 0xff)); }), "bad delta base offset");
  for (uint64_t d : {1, 127, 128, 16511, 16512, 1000000}) {
    FileReader reader = fileReaderNew(SharedFile::fromBytes(distanceBytes(d)));
    EXPECT_EQ(ofsDeltaDistance(fileReaderParse(reader, continuationBytesParser)), d);
  }
}

TEST(PackEntry, EntriesGiveTheirInfoAndBodyWhateverTheReaderHeldBefore) {
  PackBuilder pack;
  uint64_t blob = pack.whole(3, "hello blob\n");
  std::string delta = "\x0b\x06\x91\x00\x05\x01!";
  uint64_t ofs = pack.add(entryHeader(6, delta.size()) + distanceBytes(300) + zlibStream(delta));
  Ref base = refFromHexString(std::string(40, 'e'));
  uint64_t refDelta = pack.add(entryHeader(7, delta.size()) + refToBinary(base) + zlibStream(delta));
  FileReader reader = pack.reader();

  // The last entry is read first, so the next read has to move back and must not use what the
  // reader still holds.
  auto [refInfo, refBody] = packReadEntryHeaderAt(reader, refDelta);
  EXPECT_EQ(refInfo, (PackedObjectInfo{ObjectType::TypeDeltaRef, refDelta, pack.bytes.size() - refDelta, delta.size(), PtrRef{base}}));
  EXPECT_EQ(refBody, delta);
  auto [blobInfo, blobBody] = packReadEntryHeaderAt(reader, blob);
  // poiSize counts stored bytes, header included, and so reaches to the next entry; the 11 is the
  // inflated length.
  EXPECT_EQ(blobInfo, (PackedObjectInfo{ObjectType::TypeBlob, blob, ofs - blob, 11, std::nullopt}));
  EXPECT_EQ(blobBody, "hello blob\n");
  EXPECT_EQ(fileReaderGetPos(reader), ofs);
  // The distance may point anywhere after the pack header; the base is the caller's to read.
  PackBuilder far;
  // The filler puts the entry at 12 + 400 = 412, so the base lies at 112, inside the filler: a
  // valid distance although no entry begins there.
  far.add(std::string(400, 'x'));
  uint64_t at = far.add(entryHeader(6, delta.size()) + distanceBytes(300) + zlibStream(delta));
  FileReader farReader = far.reader();
  auto [ofsInfo, ofsBody] = packReadEntryHeaderAt(farReader, at);
  EXPECT_EQ(ofsInfo.poiExtra, ObjectPtr(PtrOfs{300}));
  EXPECT_EQ(ofsInfo.poiSize, 1 + distanceBytes(300).size() + zlibStream(delta).size());
  EXPECT_EQ(showPackedObjectInfo(blobInfo),
            "PackedObjectInfo {poiType = TypeBlob, poiOffset = 12, poiSize = " + std::to_string(ofs - blob) +
                ", poiActualSize = 11, poiExtra = Nothing}");
}

TEST(PackEntry, CorruptEntriesEndInTheirFixedErrors) {
  std::string body = packtest::noisyBytes(3000);
  std::string stream = zlibStream(body);
  std::string badStream = stream;
  // Changes two neighbouring bytes in mid-stream; zlib answers damaged data with Z_DATA_ERROR,
  // which is -3.
  badStream[stream.size() / 2] ^= 0x5a;
  badStream[stream.size() / 2 + 1] ^= 0x5a;
  std::string delta = "\x05\x05\x05hello";
  struct Case {
    const char* name;
    std::string entry;
    const char* error;
  } cases[] = {
      {"type code 0", entryHeader(0, 3) + zlibStream("abc"), "not a valid object: 0"},
      {"type code 5", entryHeader(5, 3) + zlibStream("abc"), "not a valid object: 5"},
      {"distance 0", entryHeader(6, delta.size()) + distanceBytes(0) + zlibStream(delta), "bad delta base offset"},
      {"distance to the pack header", entryHeader(6, delta.size()) + distanceBytes(1001) + zlibStream(delta), "bad delta base offset"},
      {"distance before the file", entryHeader(6, delta.size()) + distanceBytes(1u << 30) + zlibStream(delta), "bad delta base offset"},
      {"cut distance", entryHeader(6, delta.size()) + "\x85", kCutShort},
      {"cut base ref", entryHeader(7, delta.size()) + std::string(7, 'r'), "unexpected end of file"},
      {"cut header", "\xb3\x80", kCutShort},
      {"truncated body", entryHeader(3, body.size()) + stream.substr(0, stream.size() - 9), "unexpected end of file"},
      {"bad zlib data", entryHeader(3, body.size()) + badStream, "zlib error: -3"},
      {"stream shorter than declared", entryHeader(3, body.size() + 1) + stream, "corrupt pack entry"},
      {"stream longer than declared", entryHeader(3, body.size() - 1) + stream, "corrupt pack entry"},
      {"huge declared size", entryHeader(3, uint64_t{1} << 60) + stream, "corrupt pack entry"},
  };
  for (const Case& c : cases) {
    PackBuilder pack;
    // The filler starts at 12, so the entry is at 1012. Distance 1001 leads to 11, the last byte
    // of the pack header, one short of where entries can begin.
    pack.add(std::string(1000, 'x'));
    uint64_t at = pack.add(c.entry);
    FileReader reader = pack.reader();
    EXPECT_EQ(errorOf([&] { packReadEntryHeaderAt(reader, at); }), c.error) << c.name;
  }
  PackBuilder empty;
  FileReader reader = empty.reader();
  // Offset 12 is the very end of an empty pack and the next one lies far past it; both count as
  // missing bytes.
  EXPECT_EQ(errorOf([&] { packReadEntryHeaderAt(reader, 12); }), kCutShort);
  EXPECT_EQ(errorOf([&] { packReadEntryHeaderAt(reader, 1u << 20); }), kCutShort);
}

TEST(PackEntry, TypedReadsGiveWholeObjectsOnly) {
  PackBuilder pack;
  uint64_t blob = pack.whole(3, "tree 0000\n");
  uint64_t tree = pack.whole(2, "");
  // The arguments are evaluated before add appends, so bytes.size() is still this entry's own
  // offset and the distance leads exactly to the blob. The typed read gives nothing for it, as a
  // delta is not a whole object.
  uint64_t ofs = pack.add(entryHeader(6, 2) + distanceBytes(pack.bytes.size() - blob) + zlibStream("\x0a\x00"s));
  FileReader reader = pack.reader();
  EXPECT_EQ(packReadObjectAt(reader, blob), Object(Blob{"tree 0000\n"}));
  EXPECT_EQ(packReadObjectAt(reader, tree), Object(Tree{}));
  EXPECT_EQ(packReadObjectAt(reader, ofs), std::nullopt);
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  EXPECT_EQ(packReadObjectAtWith(reader, blob, upper), Object(Blob{"TREE 0000\n"}));
}

TEST(PackFile, HeaderChecksSignatureThenVersion) {
  struct Case {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"PACK"s + bigEndianWord(2) + bigEndianWord(7), "7"},
      {"PACK"s + bigEndianWord(2) + bigEndianWord(0) + "anything after", "0"},
      {"PACK"s + bigEndianWord(2) + bigEndianWord(0xffffffff), "4294967295"},
      {"KCAP"s + bigEndianWord(9) + bigEndianWord(1), "not a git packfile"},
      {"PACK"s + bigEndianWord(3) + bigEndianWord(1), "pack file version not supported: 3"},
      {"PACK"s + bigEndianWord(0x80000000) + bigEndianWord(1), "pack file version not supported: 2147483648"},
      {"PACK"s + bigEndianWord(2), kCutShort},
  };
  // The expected text is either the count or the error. KCAP with version 9 is wrong twice and
  // must report the signature, and the large values show that count and version are unsigned.
  for (const Case& c : cases) {
    FileReader reader = fileReaderNew(SharedFile::fromBytes(c.bytes));
    std::string got;
    std::string error = errorOf([&] { got = std::to_string(packParseHeader(reader)); });
    EXPECT_EQ(error == "no error" ? got : error, c.expected);
  }
}

TEST(PackFile, PacksAreFoundOpenedAndWalkedByName) {
  testing::TempDir gitDir;
  std::string dir = gitDir.path().string();
  PackBuilder pack;
  // A braced list is evaluated from left to right, so the offsets are in file order. The commit
  // body is mere filler, which works because the walk inflates entries without parsing them as
  // objects.
  std::vector<uint64_t> offsets = {pack.whole(3, "one"), pack.whole(3, ""), pack.whole(1, std::string(20000, 'c'))};
  std::string hex = "0123456789abcdef0123456789ABCDEF01234567";
  Ref ref = refFromHexString(hex);
  packtest::writeFile(packFilePath(dir, ref), pack.bytes);
  packtest::writeFile(packIndexPath(dir, ref), "not read here");
  packtest::writeFile(dir + "/objects/pack/pack-" + hex + ".pack", pack.bytes);
  packtest::writeFile(dir + "/objects/pack/x.pack", "");
  packtest::writeFile(dir + "/objects/pack/other.PACK", "");
  std::vector<PackName> names = packEnumerate(dir);
  // Three names end in .pack: the lowercase one, the same name in mixed case, and x.pack. The
  // first two give the same ref, and x.pack is listed but fails once its ref is asked for. This
  // needs a file system that tells upper from lower case.
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> errors;
  std::set<Ref> refs;
  for (const PackName& name : names) {
    std::string error = errorOf([&] { refs.insert(name.ref()); });
    if (error != "no error") errors.push_back(error);
  }
  EXPECT_EQ(refs, std::set<Ref>{ref});
  EXPECT_EQ(errors, std::vector<std::string>{"not a valid hex ref: \"\""});
  EXPECT_EQ(packReadHeader(dir, ref), 3u);

  std::vector<PackedObjectInfo> seen;
  packForEachEntry(dir, ref, 0, [&](const PackedObjectInfo& info, const std::string&) { seen.push_back(info); });
  EXPECT_TRUE(seen.empty());
  packForEachEntry(dir, ref, 3, [&](const PackedObjectInfo& info, const std::string&) { seen.push_back(info); });
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].poiOffset, offsets[i]);
  EXPECT_EQ(seen[2].poiOffset + seen[2].poiSize, pack.bytes.size());
  std::string missing = errorOf([&] { packOpen(dir, refFromHexString(std::string(40, 'f'))); });
  EXPECT_EQ(missing.rfind("cannot open file: " + dir + "/objects/pack/pack-ffff", 0), 0u) << missing;
}

TEST(PackFile, ATruncatedRealPackEndsInAnErrorNotAHang) {
  testing::FixtureRepo repo;
  repo.write("a.txt", packtest::noisyBytes(50000));
  repo.commit("one");
  repo.git("gc -q");
  std::string gitDir = repo.gitDir().string();
  Ref pack = packEnumerate(gitDir).at(0).ref();
  packtest::PackWalk walk = packtest::walkPack(gitDir, pack);
  // Cutting the largest entry in half puts the cut in a compressed body and not in a header. The
  // entries before it stay whole, so the walk gets that far before it fails.
  const packtest::ResolvedEntry* biggest = &walk.entries[0];
  for (const auto& entry : walk.entries) {
    if (entry.info.poiSize > biggest->info.poiSize) biggest = &entry;
  }
  std::string bytes = packtest::readFile(packFilePath(gitDir, pack));
  testing::TempDir cut;
  packtest::writeFile(packFilePath(cut.path().string(), pack), bytes.substr(0, biggest->info.poiOffset + biggest->info.poiSize / 2));
  EXPECT_EQ(errorOf([&] {
              packForEachEntry(cut.path().string(), pack, static_cast<int64_t>(walk.entries.size()),
                               [](const PackedObjectInfo&, const std::string&) {});
            }),
            "unexpected end of file");
}

}  // namespace
}  // namespace kelvora::git
