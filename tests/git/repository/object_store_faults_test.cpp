// Corrupt delta chains in crafted packs, and caches that must follow the
// repository while other programs change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <zlib.h>

#include "git/io/big_endian.h"
#include "git/repository/object_store.h"
#include "git/pack_test_helpers.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "support/git_objects.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::fatalMessage;
using kelvora::testing::FixtureRepo;
using kelvora::testing::TempDir;
using kelvora::testing::gitAllObjects;
using kelvora::testing::trimmed;
using packtest::bigEndianWord;
using packtest::entryHeader;
using packtest::writeFile;
using packtest::zlibStream;

constexpr int kBlob = 3, kOfsDelta = 6, kRefDelta = 7;

std::string ofsDistance(uint64_t distance) {
  std::string out(1, static_cast<char>(distance & 0x7f));
  while (distance >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (--distance & 0x7f)));
  return out;
}

// A delta that copies the whole one-byte base.
const std::string kCopyOneByte = std::string("\x01\x01\x90\x01", 4);

// Writes pack-<name>.pack and .idx into the repository's pack folder from
// entries laid out in order; `named` gives the entries the index lists.
struct CraftedPack {
  std::string bytes = std::string("PACK") + bigEndianWord(2) + bigEndianWord(0);
  std::vector<uint64_t> offsets;
  uint32_t count = 0;

  uint64_t add(const std::string& entry) {
    offsets.push_back(bytes.size());
    bytes += entry;
    ++count;
    return offsets.back();
  }
  // The CRC-32 of the entry at `offset` as laid out, as the index keeps it.
  uint32_t entryCrc(uint64_t offset) const {
    auto at = std::find(offsets.begin(), offsets.end(), offset);
    uint64_t end = at + 1 == offsets.end() ? bytes.size() : *(at + 1);
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + offset), end - offset));
  }
  void write(const fs::path& gitDir, const std::string& packHex, std::vector<std::pair<Ref, uint64_t>> named) {
    std::string pack = bytes;
    pack.replace(8, 4, bigEndianWord(count));
    pack += std::string(kRefBytes, '\0');
    std::sort(named.begin(), named.end());
    std::string index = std::string("\xff\x74\x4f\x63", 4) + bigEndianWord(2);
    for (int b = 0; b < 256; ++b) {
      index += bigEndianWord(static_cast<uint32_t>(std::count_if(
          named.begin(), named.end(), [&](auto& n) { return refFirstByte(n.first) <= b; })));
    }
    for (auto& [ref, offset] : named) index += refToBinary(ref);
    for (auto& [ref, offset] : named) index += bigEndianWord(entryCrc(offset));
    for (auto& [ref, offset] : named) index += bigEndianWord(static_cast<uint32_t>(offset));
    index += std::string(2 * kRefBytes, '\0');
    fs::path dir = gitDir / "objects" / "pack";
    fs::create_directories(dir);
    writeFile(dir / ("pack-" + packHex + ".pack"), pack);
    writeFile(dir / ("pack-" + packHex + ".idx"), index);
  }
};

Ref named(char digit) { return refFromHexString(std::string(40, digit)); }

TEST(DeltaChainFaults, ReferenceDeltasThatNameEachOtherAreAFatalError) {
  FixtureRepo repo;
  CraftedPack pack;
  uint64_t a = pack.add(entryHeader(kRefDelta, 4) + refToBinary(named('b')) + zlibStream(kCopyOneByte));
  uint64_t b = pack.add(entryHeader(kRefDelta, 4) + refToBinary(named('a')) + zlibStream(kCopyOneByte));
  pack.write(repo.gitDir(), std::string(40, '1'), {{named('a'), a}, {named('b'), b}});
  Git git(repo.gitDir().string());
  EXPECT_EQ(fatalMessage([&] { getObjectRaw(git, named('a')); }),
            "delta chain comes back to an entry it is resolving");
}

// git reads a chain of any depth; so does a fresh reader, and one whose
// cache holds a level halfway down.
TEST(DeltaChainFaults, ChainsOfAnyDepthAreFollowedWithoutRecursionColdOrWarm) {
  constexpr size_t kDepth = 25000;
  FixtureRepo repo;
  CraftedPack pack;
  uint64_t previous = pack.add(entryHeader(kBlob, 1) + zlibStream("x"));
  std::vector<std::pair<Ref, uint64_t>> names{{named('0'), previous}};
  for (size_t depth = 1; depth <= kDepth; ++depth) {
    uint64_t at = pack.bytes.size();
    pack.add(entryHeader(kOfsDelta, 4) + ofsDistance(at - previous) + zlibStream(kCopyOneByte));
    previous = at;
    if (depth == kDepth / 2) names.emplace_back(named('d'), at);
  }
  names.emplace_back(named('e'), previous);
  pack.write(repo.gitDir(), std::string(40, '2'), names);
  Git warm(repo.gitDir().string());
  std::optional<ObjectInfo> half = getObjectRaw(warm, named('d'));
  ASSERT_TRUE(half);
  EXPECT_EQ(half->oiData, "x");
  EXPECT_EQ(half->oiChains.size(), kDepth / 2);
  std::optional<ObjectInfo> deepest = getObjectRaw(warm, named('e'));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->oiData, "x");
  Git cold(repo.gitDir().string());  // nothing cached: the whole chain is walked
  deepest = getObjectRaw(cold, named('e'));
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->oiData, "x");
  EXPECT_EQ(deepest->oiChains.size(), kDepth);
}

// Descriptors of files that were deleted while open, as the process holds them.
size_t openDeletedFiles(const std::string& prefix) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(prefix) && target.ends_with(" (deleted)")) ++count;
  }
  return count;
}

// A read that fails halfway down a chain leaves nothing of it behind on its
// thread: once a repack has removed that pack, no reader or work list keeps
// the old file open, and the next read on the thread is served as ever.
TEST(DeltaChainFaults, AReadThatThrowsMidChainKeepsNoPackOpen) {
  FixtureRepo repo;
  CraftedPack bad;
  uint64_t base = bad.add(entryHeader(kBlob, 1) + zlibStream("x"));
  uint64_t middle = bad.bytes.size();
  bad.add(entryHeader(kOfsDelta, 4) + ofsDistance(middle - base) + std::string("\x78\x9c\xff\xff\xff\xff", 6));
  uint64_t top = bad.bytes.size();
  bad.add(entryHeader(kOfsDelta, 4) + ofsDistance(top - middle) + zlibStream(kCopyOneByte));
  bad.write(repo.gitDir(), std::string(40, '4'), {{named('a'), base}, {named('b'), top}});
  CraftedPack good;
  uint64_t blob = good.add(entryHeader(kBlob, 1) + zlibStream("y"));
  good.write(repo.gitDir(), std::string(40, '5'), {{named('c'), blob}});

  Git git(repo.gitDir().string());
  EXPECT_NE(fatalMessage([&] { getObjectRaw(git, named('b')); }), "<no fatal error>");
  const fs::path badPack = repo.gitDir() / "objects" / "pack" / ("pack-" + std::string(40, '4') + ".pack");
  fs::remove(badPack);
  fs::remove(fs::path(badPack).replace_extension(".idx"));
  git.packSet().refresh(git.repositoryPath());
  std::optional<ObjectInfo> read = getObjectRaw(git, named('c'));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->oiData, "y");
  EXPECT_EQ(openDeletedFiles(badPack.string()), 0u);
}

TEST(DeltaChainFaults, AMissingBaseOrAnUnparsableDeltaIsAbsent) {
  FixtureRepo repo;
  CraftedPack pack;
  uint64_t thin = pack.add(entryHeader(kRefDelta, 4) + refToBinary(named('9')) + zlibStream(kCopyOneByte));
  uint64_t base = pack.add(entryHeader(kBlob, 1) + zlibStream("x"));
  uint64_t at = pack.bytes.size();
  pack.add(entryHeader(kOfsDelta, 1) + ofsDistance(at - base) + zlibStream("\x01"));
  pack.write(repo.gitDir(), std::string(40, '3'), {{named('a'), thin}, {named('b'), base}, {named('c'), at}});
  Git git(repo.gitDir().string());
  EXPECT_FALSE(getObjectRaw(git, named('a'))) << "a thin pack's missing base";
  EXPECT_FALSE(getObjectRaw(git, named('c'))) << "a delta cut inside its sizes";
  EXPECT_EQ(getObjectRaw(git, named('b'))->oiData, "x");
}

void history(FixtureRepo& repo, int commits, const std::string& tag) {
  for (int i = 0; i < commits; ++i) {
    repo.write("f.txt", tag + std::to_string(i) + "\n" + std::string(200, 'x'));
    repo.commit(tag + std::to_string(i));
  }
}

void expectEveryObjectReads(Git& git, const fs::path& gitDir) {
  for (const auto& [hex, expected] : gitAllObjects(gitDir)) {
    std::optional<ObjectInfo> info = getObjectRaw(git, refFromHexString(hex));
    ASSERT_TRUE(info) << hex;
    EXPECT_EQ(info->oiData, expected.bytes) << hex;
  }
}

TEST(FreshCaches, PacksMadeAndRemovedBesideTheProgramAreFollowed) {
  FixtureRepo repo;
  history(repo, 5, "one");
  Git git(repo.gitDir().string());
  expectEveryObjectReads(git, repo.gitDir());  // all loose
  repo.git("gc -q");                            // now packed, loose files gone
  expectEveryObjectReads(git, repo.gitDir());
  history(repo, 5, "two");
  repo.git("repack -q -d");  // a second pack that the first listing never saw
  repo.git("prune-packed");
  expectEveryObjectReads(git, repo.gitDir());
  repo.git("repack -q -adf");  // both replaced by one new pack
  expectEveryObjectReads(git, repo.gitDir());
  EXPECT_EQ(git.packSet().refresh(git.repositoryPath())->size(), 1u) << "vanished packs are dropped";
}

// A pack whose files are written again under the same names, in place or
// renamed over the old ones, while the program holds the old ones open: the
// read that meets the change lists the packs again, opens the new files and
// is tried once more, so it answers from the pack as it is now.
TEST(FreshCaches, APackWrittenAgainUnderItsNameIsOpenedAgainAndTheReadRetried) {
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed over" : "in place");
    FixtureRepo repo;
    const std::string hex(40, '6');
    CraftedPack before;
    // Large enough that no reader keeps the bytes after it fetched.
    const std::string large = packtest::noisyBytes(200000, 7);
    uint64_t first = before.add(entryHeader(kBlob, large.size()) + zlibStream(large));
    uint64_t second = before.add(entryHeader(kBlob, 1) + zlibStream("b"));
    before.write(repo.gitDir(), hex, {{named('a'), first}, {named('b'), second}});
    Git git(repo.gitDir().string());
    ASSERT_EQ(getObjectRaw(git, named('a'))->oiData, large);  // both files open, the index's page read
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // file times tick coarsely
    // The entry the old index names for 'b' now lies further on: its old place is inside another.
    CraftedPack after;
    after.add(entryHeader(kBlob, large.size() + 40) + zlibStream(large + std::string(40, 'x')));
    uint64_t moved = after.add(entryHeader(kBlob, 1) + zlibStream("b"));
    const fs::path packs = repo.gitDir() / "objects" / "pack";
    if (renamed) {
      TempDir aside;
      after.write(aside.path(), hex, {{named('b'), moved}});
      for (const char* extension : {".pack", ".idx"}) {
        const std::string name = "pack-" + hex + extension;
        fs::rename(aside.path() / "objects" / "pack" / name, packs / name);
      }
    } else {
      after.write(repo.gitDir(), hex, {{named('b'), moved}});
    }
    std::optional<ObjectInfo> read = getObjectRaw(git, named('b'));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->oiData, "b");
  }
}

// Maintenance packs loose objects into "loose-<hex>" packs, then prunes
// them: those packs are read as git reads them, by a repository open since
// before.
TEST(FreshCaches, ThePacksMaintenanceMakesOfLooseObjectsAreRead) {
  FixtureRepo repo;
  history(repo, 4, "m");
  Git git(repo.gitDir().string());
  expectEveryObjectReads(git, repo.gitDir());
  repo.git("maintenance run --task=loose-objects");
  repo.git("maintenance run --task=loose-objects");
  bool loosePack = false;
  for (const auto& entry : fs::directory_iterator(repo.gitDir() / "objects" / "pack")) {
    loosePack = loosePack || entry.path().filename().string().starts_with("loose-");
  }
  ASSERT_TRUE(loosePack);
  ASSERT_EQ(trimmed(repo.git("count-objects")).substr(0, 2), "0 ");  // no loose object left
  expectEveryObjectReads(git, repo.gitDir());
}

TEST(FreshCaches, UnusableIndexesAreSkippedNotFatal) {
  FixtureRepo repo;
  history(repo, 4, "c");
  repo.git("gc -q");
  fs::path packs = repo.gitDir() / "objects" / "pack";
  fs::path realIndex;
  for (const auto& entry : fs::directory_iterator(packs)) {
    if (entry.path().extension() == ".idx") realIndex = entry.path();
  }
  writeFile(packs / ("pack-" + std::string(40, 'a') + ".idx"), "not an index at all");
  writeFile(packs / ("pack-" + std::string(40, 'b') + ".idx"),
            std::string("\xff\x74\x4f\x63", 4) + bigEndianWord(3) + std::string(1024, '\0'));
  fs::copy_file(realIndex, packs / ("pack-" + std::string(40, 'c') + ".idx"));  // no .pack beside it
  writeFile(packs / "pack-zz.idx", "bad name");
  writeFile(packs / ("pack-" + std::string(40, 'd') + ".idx"), std::string("\xff\x74\x4f\x63", 4) + bigEndianWord(2));
  Git git(repo.gitDir().string());
  expectEveryObjectReads(git, repo.gitDir());
  EXPECT_EQ(git.packSet().current(git.repositoryPath())->size(), 1u);
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  EXPECT_EQ(findReferencesWithPrefix(git, head.substr(0, 6)).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Packed>(findReference(git, refFromHexString(head))));
}

// A history whose pack spans many pages, packed by git.
fs::path packedHistory(FixtureRepo& repo) {
  for (int i = 0; i < 12; ++i) {
    repo.write("f" + std::to_string(i) + ".bin", packtest::noisyBytes(3000, static_cast<uint32_t>(i + 1)));
    repo.commit("c" + std::to_string(i));
  }
  repo.git("gc -q");
  for (const auto& entry : fs::directory_iterator(repo.gitDir() / "objects" / "pack")) {
    if (entry.path().extension() == ".pack") return entry.path();
  }
  return {};
}

// A pack cut short beside the program fails the reads past the cut, never
// with a wrong answer; once its index is cut too, the pack is opened again
// as it is now, unusable, and its objects are stored nowhere.
TEST(ShrunkFiles, APackCutShortAfterItWasOpenedFailsTheReadsPastTheCutOnly) {
  FixtureRepo repo;
  fs::path pack = packedHistory(repo);
  fs::path index = fs::path(pack).replace_extension(".idx");
  Git git(repo.gitDir().string());
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  ASSERT_TRUE(getObjectRaw(git, refFromHexString(head)));  // the pack and its index are open now
  auto objects = gitAllObjects(repo.gitDir());
  fs::resize_file(pack, 100);
  size_t failed = 0;
  for (const auto& [hex, expected] : objects) {
    try {
      std::optional<ObjectInfo> info = getObjectRaw(git, refFromHexString(hex));
      ASSERT_TRUE(info) << hex;
      EXPECT_EQ(info->oiData, expected.bytes) << hex;
    } catch (const FatalError& error) {
      ++failed;
      EXPECT_EQ(std::string(error.what()).find("bad packed object CRC"), std::string::npos) << error.what();
    }
  }
  EXPECT_GT(failed, objects.size() / 2);
  fs::resize_file(index, 10);
  for (const auto& [hex, expected] : objects) {
    std::string error = fatalMessage([&, hex = hex] { EXPECT_FALSE(getObjectRaw(git, refFromHexString(hex))) << hex; });
    EXPECT_TRUE(error == "<no fatal error>" || error.find("bad packed object CRC") == std::string::npos) << error;
  }
}

// The 32-bit offset words of a version-2 index (no 64-bit offsets in small packs).
uint64_t offsetWordAt(uint32_t count, uint32_t k) {
  return 1032 + 24ull * count + 4ull * k;
}

TEST(ShrunkFiles, AnIndexOffsetNamingAnotherEntryFailsOnTheEntrysCrc) {
  FixtureRepo repo;
  fs::path pack = packedHistory(repo);
  fs::path indexPath = fs::path(pack).replace_extension(".idx");
  std::string index = packtest::readFile(indexPath);
  const uint32_t count = readBigEndian32(std::string_view(index).substr(1028));
  // Two whole blobs of the history swap places in the offset table.
  std::string first = trimmed(repo.git("rev-parse HEAD:f0.bin")), second = trimmed(repo.git("rev-parse HEAD:f1.bin"));
  auto position = [&](const std::string& hex) {
    std::string name = refToBinary(refFromHexString(hex));
    for (uint32_t k = 0; k < count; ++k) {
      if (index.compare(1032 + 20ull * k, 20, name) == 0) return k;
    }
    return count;
  };
  uint32_t a = position(first), b = position(second);
  ASSERT_LT(a, count);
  ASSERT_LT(b, count);
  std::string wordA = index.substr(offsetWordAt(count, a), 4), wordB = index.substr(offsetWordAt(count, b), 4);
  index.replace(offsetWordAt(count, a), 4, wordB);
  index.replace(offsetWordAt(count, b), 4, wordA);
  writeFile(indexPath, index);
  Git git(repo.gitDir().string());
  EXPECT_EQ(fatalMessage([&] { getObjectRaw(git, refFromHexString(first)); }),
            "bad packed object CRC at offset " + std::to_string(readBigEndian32(wordB)));
  EXPECT_EQ(fatalMessage([&] { getObjectRaw(git, refFromHexString(second)); }),
            "bad packed object CRC at offset " + std::to_string(readBigEndian32(wordA)));
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  EXPECT_TRUE(getObjectRaw(git, refFromHexString(head))) << "the other entries read as before";
}

}  // namespace
}  // namespace kelvora::git
