// Every object of real packs made by git (gc, deep chains, reference deltas,
// a fixed thin pack, a 64-bit offset table) read through the pack readers and
// compared with what git itself says of them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "git/layout/git_paths.h"
#include "git/pack_test_helpers.h"
#include "git/pack_walk.h"

namespace kelvora::git {
namespace {

using packtest::PackWalk;
using testing::FixtureRepo;
using testing::shellQuote;

struct GitObject {
  std::string type;
  std::string data;
};

// A text file of about 200 KiB whose lines change a few at a time, spread over
// the whole file so that deltas copy from offsets above 64 KiB.
void buildHistory(FixtureRepo& repo, int commits) {
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) lines.push_back("line " + std::to_string(i) + " of the big text, " + std::to_string(i * 7919 % 1000) + "\n");
  for (int c = 0; c < commits; ++c) {
    for (int k = 0; k < 3; ++k) lines[(c * 613 + k * 701) % lines.size()] = "edited in commit " + std::to_string(c) + "\n";
    lines.push_back("appended by " + std::to_string(c) + "\n");
    std::string text;
    for (const std::string& line : lines) text += line;
    repo.write("big.txt", text);
    repo.write("src/small-" + std::to_string(c % 3) + ".txt", "small file version " + std::to_string(c) + "\n");
    repo.commit("commit " + std::to_string(c));
    if (c == commits / 2) repo.git("tag -a -m 'a tag' v1");
  }
}

std::map<std::string, GitObject> catFileAll(FixtureRepo& repo) {
  std::string out = repo.git("cat-file --batch-all-objects --batch");
  std::map<std::string, GitObject> objects;
  size_t at = 0;
  while (at < out.size()) {
    size_t eol = out.find('\n', at);
    std::istringstream header(out.substr(at, eol - at));
    std::string hex, type;
    size_t size = 0;
    header >> hex >> type >> size;
    objects[hex] = GitObject{type, out.substr(eol + 1, size)};
    at = eol + 1 + size + 1;
  }
  return objects;
}

// Lines of `git verify-pack -v` keyed by offset: "sha type size size-in-pack offset [depth base]".
std::map<uint64_t, std::vector<std::string>> verifyPack(FixtureRepo& repo, const std::string& idxPath) {
  std::istringstream out(repo.git("verify-pack -v " + shellQuote(idxPath)));
  std::map<uint64_t, std::vector<std::string>> lines;
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() >= 5 && fields[0].size() == 40 && isAllHexText(fields[0])) lines[std::stoull(fields[4])] = fields;
  }
  return lines;
}

// `git show-index`: name -> offset.
std::map<std::string, uint64_t> showIndex(FixtureRepo& repo, const std::string& idxPath) {
  std::istringstream out(repo.git("show-index < " + shellQuote(idxPath)));
  std::map<std::string, uint64_t> offsets;
  uint64_t offset;
  std::string hex, crc;
  while (out >> offset >> hex >> crc) offsets[hex] = offset;
  return offsets;
}

// `git show-index`: name -> the entry's CRC-32.
std::map<std::string, uint32_t> showIndexCrcs(FixtureRepo& repo, const std::string& idxPath) {
  std::istringstream out(repo.git("show-index < " + shellQuote(idxPath)));
  std::map<std::string, uint32_t> crcs;
  uint64_t offset;
  std::string hex, crc;
  while (out >> offset >> hex >> crc) crcs[hex] = static_cast<uint32_t>(std::stoul(crc.substr(1, 8), nullptr, 16));
  return crcs;
}

// The one pack of the repository whose Ref is not in `before`.
Ref newPack(FixtureRepo& repo, const std::set<Ref>& before = {}) {
  std::vector<Ref> found;
  for (const PackName& name : packEnumerate(repo.gitDir().string())) {
    if (!before.count(name.ref())) found.push_back(name.ref());
  }
  EXPECT_EQ(found.size(), 1u);
  return found.at(0);
}

std::set<Ref> allPacks(FixtureRepo& repo) {
  std::set<Ref> packs;
  for (const PackName& name : indexEnumerateDir(repo.gitDir().string())) packs.insert(name.ref());
  return packs;
}

// Reads the whole pack through our readers and checks it entry by entry
// against cat-file, verify-pack and show-index.
PackWalk checkPackAgainstGit(FixtureRepo& repo, const Ref& pack) {
  std::string gitDir = repo.gitDir().string();
  std::string idxPath = packIndexPath(gitDir, pack);
  PackWalk walk = packtest::walkPack(gitDir, pack);
  std::map<std::string, GitObject> objects = catFileAll(repo);
  std::map<uint64_t, std::vector<std::string>> verified = verifyPack(repo, idxPath);
  std::map<std::string, uint64_t> indexed = showIndex(repo, idxPath);
  std::map<std::string, uint32_t> crcs = showIndexCrcs(repo, idxPath);

  EXPECT_EQ(walk.entries.size(), indexed.size());
  EXPECT_EQ(walk.entries.size(), verified.size());
  uint64_t expectedOffset = kPackHeaderSize;
  for (const packtest::ResolvedEntry& entry : walk.entries) {
    std::string hex = refToHexString(entry.name);
    SCOPED_TRACE(hex + " at " + std::to_string(entry.info.poiOffset));
    EXPECT_EQ(entry.info.poiOffset, expectedOffset);
    expectedOffset = entry.info.poiOffset + entry.info.poiSize;
    if (!objects.count(hex)) {
      ADD_FAILURE() << "git has no object " << hex;
      continue;
    }
    EXPECT_EQ(objectTypeWord(entry.type).value_or("?"), objects[hex].type);
    EXPECT_TRUE(entry.data == objects[hex].data);
    const std::vector<std::string>& line = verified[entry.info.poiOffset];
    if (line.size() < 5) {
      ADD_FAILURE() << "verify-pack has no entry at this offset";
      continue;
    }
    EXPECT_EQ(line[0], hex);
    EXPECT_EQ(line[1], objects[hex].type);
    EXPECT_EQ(line[2], std::to_string(entry.info.poiActualSize));
    EXPECT_EQ(line[3], std::to_string(entry.info.poiSize));
    EXPECT_EQ(line.size() > 5 ? std::stoi(line[5]) : 0, entry.depth);
    EXPECT_EQ(indexed[hex], entry.info.poiOffset);
  }

  std::shared_ptr<const PackIndex> index = packtest::openIndexOfPack(gitDir, pack);
  const IndexHeader& header = index->header();
  EXPECT_EQ(header.fanout[255], indexed.size());
  EXPECT_EQ(readIndexHeaderOfPack(gitDir, pack), header);
  for (const auto& [hex, offset] : indexed) {
    Ref ref = refFromHexString(hex);
    std::optional<PackIndexEntry> entry = index->lookup(ref);
    EXPECT_EQ(entry, (PackIndexEntry{offset, crcs[hex]})) << hex;
    // The search answers as a scan of the whole bucket does.
    const int b = refFirstByte(ref);
    std::optional<uint64_t> scanned;
    for (uint64_t k = indexBucketStart(header, b); k < indexBucketStart(header, b) + indexBucketSize(header, b); ++k) {
      if (index->nameAt(k) == ref) {
        scanned = k;
        break;
      }
    }
    EXPECT_TRUE(scanned.has_value()) << hex;
    if (scanned) {
      EXPECT_EQ(index->entryAt(*scanned), entry);
    }
    for (size_t length : {2, 3, 5, 40}) {
      std::string prefix = hex.substr(0, length);
      std::vector<Ref> expected;
      for (auto it = indexed.rbegin(); it != indexed.rend(); ++it) {
        if (it->first.starts_with(prefix)) expected.push_back(refFromHexString(it->first));
      }
      EXPECT_EQ(index->lookupPrefix(prefix), expected) << prefix;
    }
    // A name one bit away is absent (and its bucket is searched, not trusted).
    Ref near = ref;
    near.bytes[19] ^= 1;
    if (!indexed.count(refToHexString(near))) {
      EXPECT_EQ(index->lookup(near), std::nullopt);
    }
  }
  return walk;
}

// A history of `commits` commits, packed by `git <packCommand>`, checked whole against git.
PackWalk checkPackedHistory(int commits, const std::string& packCommand) {
  FixtureRepo repo;
  buildHistory(repo, commits);
  repo.git(packCommand);
  return checkPackAgainstGit(repo, newPack(repo));
}

TEST(PackOracle, GcPackGivesEveryObjectAsGitDoes) {
  PackWalk walk = checkPackedHistory(12, "gc -q");
  EXPECT_GT(walk.offsetDeltas, 0);
}

TEST(PackOracle, DeepOffsetDeltaChainsWithCopiesAbove64KiB) {
  PackWalk walk = checkPackedHistory(70, "repack -adfq --depth=50 --window=250");
  EXPECT_GE(walk.maxDepth, 40);
  EXPECT_GT(walk.maxCopyOffset, 0xffffu);
  EXPECT_EQ(walk.refDeltas, 0);
}

TEST(PackOracle, ReferenceDeltasResolveThroughTheIndex) {
  // git 2.39 takes the repack form of the setting; the pack form alone still writes offset deltas.
  PackWalk walk = checkPackedHistory(15, "-c pack.useDeltaBaseOffset=false -c repack.useDeltaBaseOffset=false repack -adfq");
  EXPECT_GT(walk.refDeltas, 0);
  EXPECT_EQ(walk.offsetDeltas, 0);
}

TEST(PackOracle, FixedThinPackHasReferenceDeltasBeforeTheirBase) {
  FixtureRepo repo;
  buildHistory(repo, 10);
  repo.git("repack -adq");
  std::set<Ref> before = allPacks(repo);
  testing::TempDir work;
  std::string thin = (work.path() / "thin.pack").string();
  repo.git("pack-objects -q --thin --stdout --revs > " + shellQuote(thin) + " <<'EOF'\nHEAD\n^HEAD~3\nEOF\n");
  repo.git("index-pack --fix-thin --stdin < " + shellQuote(thin) + " > /dev/null");
  PackWalk walk = checkPackAgainstGit(repo, newPack(repo, before));
  EXPECT_GT(walk.forwardRefDeltas, 0);
}

TEST(PackOracle, LargeOffsetTableEntriesGiveTheirRealOffsets) {
  FixtureRepo repo;
  buildHistory(repo, 10);
  std::string gitDir = repo.gitDir().string();
  std::string git = repo.environment() + "git -C " + shellQuote(repo.dir().string()) + " ";
  auto made = testing::runCommand(git + "rev-list --objects --all | " + git + "pack-objects -q --index-version=2,0x100 " +
                                  shellQuote(gitDir + "/objects/pack/pack"));
  ASSERT_EQ(made.status, 0);
  Ref pack = refFromHexString(testing::trimmed(made.out));
  uint64_t n = packtest::openIndexOfPack(gitDir, pack)->objectCount();
  uint64_t largeEntries = (std::filesystem::file_size(packIndexPath(gitDir, pack)) - (1032 + 28 * n + 40)) / 8;
  EXPECT_GT(largeEntries, n / 2);
  checkPackAgainstGit(repo, pack);
}

TEST(PackOracle, ThreadsShareOneOpenPackAndIndexWithoutLocks) {
  FixtureRepo repo;
  buildHistory(repo, 20);
  repo.git("repack -adfq --depth=50");
  std::string gitDir = repo.gitDir().string();
  Ref pack = newPack(repo);
  PackWalk walk = packtest::walkPack(gitDir, pack);
  FileReader packFile = packOpen(gitDir, pack);
  // A budget of two pages: the threads evict each other's pages all the time.
  std::shared_ptr<const PackIndex> index = packtest::openIndexOfPack(gitDir, pack, 2 * kIndexPageSize);
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each request makes its own cheap reader over the shared open files.
      FileReader entries = fileReaderNew(packFile.file());
      for (size_t i = t; i < walk.entries.size() * 3; i += 5) {
        const packtest::ResolvedEntry& expected = walk.entries[i % walk.entries.size()];
        auto entry = index->lookup(expected.name);
        if (!entry || entry->offset != expected.info.poiOffset) ++mismatches[t];
        auto [info, body] = packReadEntryHeaderAt(entries, expected.info.poiOffset);
        if (!(info == expected.info) || body != expected.body) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace kelvora::git
