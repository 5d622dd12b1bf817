// Object reading against git cat-file on repositories in every storage shape.
#include "git/repository/object_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "support/fixture_repo.h"
#include "support/git_objects.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::gitAllObjects;
using kelvora::testing::GitObject;
using kelvora::testing::runCommand;
using kelvora::testing::shellQuote;
using kelvora::testing::trimmed;

// A small history: a text file edited in `edits` commits, a few other files, a tag.
void buildHistory(FixtureRepo& repo, int edits, const std::string& name = "big.txt") {
  // With no commit yet, rev-parse fails and `first` is true. Only then is v1 made, because git
  // refuses to create a tag that exists and one test calls this function several times on the same
  // repository.
  bool first = repo.tryGit("rev-parse -q --verify HEAD").status != 0;
  std::string text;
  for (int line = 0; line < 200; ++line) text += "line " + std::to_string(line) + " of the big file\n";
  for (int i = 0; i < edits; ++i) {
    // The insertion point starts at the middle and moves 37 bytes further with each edit, wrapping
    // within a third of the text. At edit 0 the text has 4890 bytes and the insert goes in at
    // 2445; edit 1 goes in at 2448 + 37 = 2485. Versions thus share nearly all their bytes, which
    // is what makes git store them as deltas.
    text.insert(text.size() / 2 + (i * 37) % (text.size() / 3), "edit " + std::to_string(i) + "\n");
    repo.write(name, text);
    // Five small files take turns, so small/0.txt changes at edits 0, 5, 10 and so on.
    repo.write("small/" + std::to_string(i % 5) + ".txt", "small " + std::to_string(i) + "\n");
    repo.commit("edit " + std::to_string(i));
  }
  if (first) repo.git("tag -a -m release v1");
}

// The second command of a pipe run by FixtureRepo::git, in the same repository.
std::string pipedGit(FixtureRepo& repo) { return "git -C " + shellQuote(repo.dir().string()) + " "; }

// Dereferences the word without a check, so `type` must be one that objectTypeWord has a word for.
std::string typeWord(ObjectType type) { return std::string(*objectTypeWord(type)); }

// Every object git knows reads with git's type, size and bytes.
void expectAllObjectsMatchGit(Git& git, const fs::path& gitDir) {
  std::map<std::string, GitObject> objects = gitAllObjects(gitDir);
  // Without this an empty listing would skip the loop and pass. A failed ASSERT leaves this helper
  // only; the calling test goes on.
  ASSERT_FALSE(objects.empty());
  for (const auto& [hex, expected] : objects) {
    std::optional<ObjectInfo> info = getObjectRaw(git, refFromHexString(hex));
    ASSERT_TRUE(info) << hex;
    EXPECT_EQ(typeWord(info->oiHeader.type), expected.type) << hex;
    EXPECT_EQ(info->oiHeader.size, expected.size) << hex;
    EXPECT_EQ(info->oiData, expected.bytes) << hex;
    // A resolved object carries no base pointer in its header, even when it is stored as a delta;
    // the bases are reported in oiChains.
    EXPECT_FALSE(info->oiHeader.ptr);
  }
}

// The most bases any object was rebuilt from, 0 when nothing is stored as a delta. Each read is
// dereferenced unchecked, so callers first run expectAllObjectsMatchGit to show that the objects
// are there.
size_t maxChainLength(Git& git, const fs::path& gitDir) {
  size_t longest = 0;
  for (const auto& [hex, expected] : gitAllObjects(gitDir)) {
    longest = std::max(longest, getObjectRaw(git, refFromHexString(hex))->oiChains.size());
  }
  return longest;
}

TEST(ObjectStore, LooseObjectsMatchCatFile) {
  FixtureRepo repo;
  buildHistory(repo, 4);
  Git git(repo.gitDir().string());
  expectAllObjectsMatchGit(git, repo.gitDir());
  // Loose files hold whole objects, so no read may report a base.
  EXPECT_EQ(maxChainLength(git, repo.gitDir()), 0u);
}

TEST(ObjectStore, GcDeepChainsAndReferenceDeltasMatchCatFile) {
  struct Shape {
    // Everything after `git`, not just a subcommand, because a -c setting has to come before the
    // subcommand.
    std::string repack;
    // The least depth the longest chain must reach, which proves that the repack made the deltas
    // this shape is meant to test.
    size_t minChain;
  };
  // The shapes are git's default packing, chains allowed to grow to 200 levels, and deltas that
  // name their base by object name instead of by offset within the pack.
  for (const Shape& shape : {Shape{"gc -q", 1}, Shape{"repack -q -adf --depth=200 --window=250", 20},
                             Shape{"-c repack.useDeltaBaseOffset=false repack -q -adf", 1}}) {
    FixtureRepo repo;
    buildHistory(repo, 60);
    repo.git(shape.repack);
    // Loose copies are looked up before packs, so any left behind would hide the packed form from
    // the test.
    repo.git("prune-packed");
    Git git(repo.gitDir().string());
    expectAllObjectsMatchGit(git, repo.gitDir());
    EXPECT_GE(maxChainLength(git, repo.gitDir()), shape.minChain) << shape.repack;
  }
}

// Stops at the first base given by object name. PtrRef is the alternative for reference deltas; a
// pack written with git's defaults gives its bases by offset and would yield false.
bool anyReferenceDelta(Git& git, const fs::path& gitDir) {
  for (const auto& [hex, expected] : gitAllObjects(gitDir)) {
    std::optional<ObjectInfo> info = getObjectRaw(git, refFromHexString(hex));
    for (const ObjectPtr& ptr : info->oiChains) {
      if (std::holds_alternative<PtrRef>(ptr)) return true;
    }
  }
  return false;
}

TEST(ObjectStore, ChainLengthsAreTheDeltaDepthsOfVerifyPack) {
  FixtureRepo repo;
  buildHistory(repo, 60);
  repo.git("repack -q -adf --depth=200 --window=250");
  Git git(repo.gitDir().string());
  // The directory is quoted but the glob stands outside the quotes, so that the shell still
  // expands it.
  std::string listing = repo.git("verify-pack -v " + shellQuote((repo.gitDir() / "objects" / "pack").string()) +
                                 "/*.idx");
  std::istringstream lines(listing);
  std::string line;
  int deltas = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    // A whole object's line ends after the offset, so reading the sixth field fails and leaves
    // `depth` empty. A delta's line goes on with its depth and the name of its base.
    std::string hex, type, size, packedSize, offset, depth;
    fields >> hex >> type >> size >> packedSize >> offset >> depth;
    // Skips the summary lines at the end of the listing, whose first word is not a 40 digit name.
    if (hex.size() != 40) continue;
    std::optional<ObjectInfo> info = getObjectRaw(git, refFromHexString(hex));
    ASSERT_TRUE(info) << hex;
    EXPECT_EQ(info->oiChains.size(), depth.empty() ? 0u : std::stoul(depth)) << hex;
    // Adds one for each delta, so the check after the loop can show that the comparison was not
    // made on whole objects alone.
    deltas += !depth.empty();
  }
  EXPECT_GT(deltas, 50);
}

// The requested delta is handed over, not kept (most objects are read once);
// the bases it was rebuilt from are kept for its neighbours.
TEST(ObjectStore, ADeltaReadKeepsItsBasesButNotItself) {
  FixtureRepo repo;
  buildHistory(repo, 30);
  repo.git("repack -q -adf --depth=200 --window=250");
  // The scan reads every object and so fills its own cache. The reads under test use a second Git,
  // which starts with an empty one.
  Git scan(repo.gitDir().string());
  std::string deepest;
  size_t depth = 0;
  for (const auto& [hex, expected] : gitAllObjects(repo.gitDir())) {
    size_t chain = getObjectRaw(scan, refFromHexString(hex))->oiChains.size();
    // Strictly greater, so the first object of the greatest depth is taken and whole objects, at
    // depth 0, never are.
    if (chain > depth) {
      deepest = hex;
      depth = chain;
    }
  }
  ASSERT_GE(depth, 10u);
  Git git(repo.gitDir().string());
  Ref ref = refFromHexString(deepest);
  std::optional<ObjectInfo> first = getObjectRaw(git, ref);
  // Throws if the object is not in a pack. The pack and offset found here are the key under which
  // the cache would hold the delta itself.
  auto packed = std::get<Packed>(findReference(git, ref));
  EXPECT_FALSE(git.deltaBaseCache().find(packed.pack, packed.offset));
  // A chain of depth 10 has ten entries below the requested one: nine deltas and the whole object
  // they start from.
  EXPECT_EQ(git.deltaBaseCache().size(), depth) << "every level below, the whole base included";
  // The second read can take its bases from the cache, and must still report the same header,
  // bytes and chain as the first.
  EXPECT_EQ(getObjectRaw(git, ref), first);
  EXPECT_EQ(git.deltaBaseCache().size(), depth);
}

TEST(ObjectStore, ReferenceDeltaChainsReportTheirPointers) {
  FixtureRepo repo;
  buildHistory(repo, 20);
  repo.git("-c repack.useDeltaBaseOffset=false repack -q -adf");
  Git git(repo.gitDir().string());
  // Also shows that the setting really yields reference deltas, which the chain length check on
  // the same setting in the shapes test cannot tell.
  EXPECT_TRUE(anyReferenceDelta(git, repo.gitDir()));
}

TEST(ObjectStore, SixtyFourBitOffsetsMatchCatFile) {
  FixtureRepo repo;
  buildHistory(repo, 10);
  fs::path packs = repo.gitDir() / "objects" / "pack";
  fs::create_directories(packs);
  // The number after the version makes the index use its 64-bit table for objects beyond that
  // offset. An object at 300 is past 0x100, which is 256, so a small pack covers what otherwise
  // takes one over 2 GiB.
  repo.git("rev-list --objects --all | " + pipedGit(repo) + "pack-objects -q --index-version=2,0x100 " +
           shellQuote((packs / "pack").string()));
  // pack-objects leaves the loose files in place, and they would be read instead of the pack.
  repo.git("prune-packed");
  Git git(repo.gitDir().string());
  expectAllObjectsMatchGit(git, repo.gitDir());
}

// A pack from `git index-pack --fix-thin`: reference deltas whose bases were
// appended after them, and bases that only a second, older pack holds.
TEST(ObjectStore, FixedThinPackWithBasesInAnotherPackMatchesCatFile) {
  FixtureRepo source;
  buildHistory(source, 12);
  std::string middle = trimmed(source.git("rev-parse HEAD~6"));
  FixtureRepo target(true);
  // The target gets only the history up to `middle`, so the objects it then packs are the ones a
  // thin pack may leave out.
  target.git("fetch -q " + shellQuote(source.dir().string()) + " " + middle + ":refs/heads/base");
  target.git("repack -q -adf");
  source.git("repack -q -adf");
  std::string thin = (target.dir() / "thin.pack").string();
  // Packs what HEAD reaches and `middle` does not. With --thin, deltas may rest on objects of the
  // excluded side without including them.
  ASSERT_EQ(runCommand("printf '%s\\n' HEAD ^" + middle + " | " + source.environment() + pipedGit(source) +
                       "pack-objects -q --thin --stdout --revs > " + shellQuote(thin))
                .status,
            0);
  target.git("index-pack --fix-thin --stdin < " + shellQuote(thin) + " >/dev/null");
  fs::remove(thin);
  Git git(target.gitDir().string());
  expectAllObjectsMatchGit(git, target.gitDir());
  // One pack comes from the repack of the fetched half and one from index-pack, so bases and
  // deltas can lie in different packs.
  EXPECT_EQ(git.packSet().current(git.repositoryPath())->size(), 2u);
  EXPECT_TRUE(anyReferenceDelta(git, target.gitDir()));
}

TEST(ObjectStore, MissingObjectsAreAbsent) {
  FixtureRepo repo;
  buildHistory(repo, 3);
  repo.git("gc -q");
  Git git(repo.gitDir().string());
  // Absence is an ordinary result: an empty optional from the read and NotFound from the lookup,
  // with no exception.
  EXPECT_FALSE(getObjectRaw(git, refFromHexString(std::string(40, '0'))));
  EXPECT_TRUE(std::holds_alternative<NotFound>(findReference(git, refFromHexString(std::string(40, '0')))));
}

TEST(ObjectStore, LocationIsLooseFirstThenPacked) {
  FixtureRepo repo;
  buildHistory(repo, 3);
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  Git git(repo.gitDir().string());
  EXPECT_TRUE(std::holds_alternative<Loose>(findReference(git, refFromHexString(head))));
  // The same Git is used after its loose files are gone, so the lookup has to notice storage that
  // changed under it.
  repo.git("gc -q");
  auto packed = findReference(git, refFromHexString(head));
  ASSERT_TRUE(std::holds_alternative<Packed>(packed)) << "a pack made after the first lookup is found";
  // show-index prints the offset first and then the object name, so grep picks the line of `head`
  // and cut keeps its offset.
  std::string offset = trimmed(repo.git("show-index < " +
                                        shellQuote((repo.gitDir() / "objects" / "pack").string()) +
                                        "/pack-" + refToHexString(std::get<Packed>(packed).pack) +
                                        ".idx | grep " + head + " | cut -d' ' -f1"));
  EXPECT_EQ(std::to_string(std::get<Packed>(packed).offset), offset);
}

// Copies of loose files taken before `git gc`, put back afterwards, so the
// same objects are stored loose and packed.
void keepLooseCopies(FixtureRepo& repo) {
  fs::path objects = repo.gitDir() / "objects";
  fs::path saved = repo.dir() / "saved-objects";
  fs::create_directories(saved);
  for (const auto& entry : fs::directory_iterator(objects)) {
    // Loose objects lie in directories named by the first two hex digits. The longer names, pack
    // and info, are left out.
    if (entry.path().filename().string().size() == 2) {
      fs::copy(entry.path(), saved / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  repo.git("gc -q");
  // A second pack of the same objects, made without deltas so its name differs.
  repo.git("rev-list --objects --all | " + pipedGit(repo) + "pack-objects -q --window=0 " +
           shellQuote((objects / "pack" / "pack").string()));
  // skip_existing lets the copy go on where gc has left a file of the same name.
  fs::copy(saved, objects, fs::copy_options::recursive | fs::copy_options::skip_existing);
  fs::remove_all(saved);
}

TEST(ObjectStore, PrefixSearchAgreesWithGitDisambiguateAsASet) {
  FixtureRepo repo;
  buildHistory(repo, 40);
  keepLooseCopies(repo);
  // Two packs with a .pack and an .idx file each make at least four entries.
  ASSERT_GE(std::distance(fs::directory_iterator(repo.gitDir() / "objects" / "pack"), fs::directory_iterator()), 4);
  Git git(repo.gitDir().string());
  std::set<std::string> prefixes;
  // Four digits is the shortest prefix git's disambiguate accepts. The set drops repeats, so each
  // prefix is tried once.
  for (const auto& [hex, object] : gitAllObjects(repo.gitDir())) prefixes.insert(hex.substr(0, 4));
  for (const std::string& prefix : prefixes) {
    std::string expected = repo.git("rev-parse --disambiguate=" + prefix + " | sort");
    std::string ours;
    // Nothing is sorted or made unique on this side, so the result itself must be in ascending
    // order with one entry per object; a repeat would add a line.
    for (const Ref& ref : findReferencesWithPrefix(git, prefix)) ours += refToHexString(ref) + "\n";
    EXPECT_EQ(ours, expected) << prefix;
  }
  // Stored loose and in two packs, each object is still one match.
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  EXPECT_EQ(findReferencesWithPrefix(git, head.substr(0, 12)).size(), 1u);
  expectAllObjectsMatchGit(git, repo.gitDir());
}

TEST(ObjectStore, PrefixFormsOutsideTwoToThirtyNineHexDigits) {
  FixtureRepo repo;
  buildHistory(repo, 2);
  Git git(repo.gitDir().string());
  std::string head = trimmed(repo.git("rev-parse HEAD"));
  std::string missing(40, 'f');
  // A full name comes back as its own single match without a check that such an object exists.
  EXPECT_EQ(findReferencesWithPrefix(git, missing), std::vector<Ref>{refFromHexString(missing)});
  EXPECT_EQ(findReferencesWithPrefix(git, head), std::vector<Ref>{refFromHexString(head)});
  // The bad forms are empty, one digit, 41 digits, and text with a letter that is not hex, both
  // after valid digits and at the start.
  for (std::string bad : {std::string(), head.substr(0, 1), head + "0", head.substr(0, 6) + "g", std::string("zz")}) {
    EXPECT_TRUE(findReferencesWithPrefix(git, bad).empty()) << bad;
  }
  std::string upper = head.substr(0, 8);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // When the eight digits hold no letters, the upper case form is the same text and rightly finds
  // the commit, so there is nothing to check.
  if (upper != head.substr(0, 8)) {
    EXPECT_TRUE(findReferencesWithPrefix(git, upper).empty()) << "matching is on the lowercase form";
  }
  EXPECT_EQ(findReferencesWithPrefix(git, head.substr(0, 10)), std::vector<Ref>{refFromHexString(head)});
}

TEST(ObjectStore, ManyThreadsReadTheSameAndDifferentPacksAsGitDoes) {
  FixtureRepo repo;
  buildHistory(repo, 40);
  repo.git("repack -q -adf --depth=100");
  buildHistory(repo, 10, "other.txt");
  repo.git("repack -q -d");  // a second pack beside the first
  buildHistory(repo, 3, "third.txt");  // and some loose objects
  std::map<std::string, GitObject> objects = gitAllObjects(repo.gitDir());
  // The pointers go into `objects`, which must stay unchanged and alive until the threads are
  // joined.
  std::vector<std::pair<Ref, const GitObject*>> all;
  for (const auto& [hex, object] : objects) all.emplace_back(refFromHexString(hex), &object);
  Git git(repo.gitDir().string());
  constexpr int kThreads = 16;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks all objects from its own start, so threads meet on the same entries.
      for (size_t i = 0; i < all.size(); ++i) {
        // Thread t starts at t * 97 and steps by t + 1: thread 0 reads 0, 1, 2, while thread 2
        // reads 194, 197, 200, each modulo the number of objects.
        const auto& [ref, expected] = all[(i * (t + 1) + t * 97) % all.size()];
        std::optional<ObjectInfo> info = getObjectRaw(git, ref);
        if (!info || info->oiData != expected->bytes || typeWord(info->oiHeader.type) != expected->type) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kelvora::git
