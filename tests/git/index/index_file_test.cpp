/*
 * Drives real git in a throwaway repository and checks what WorkingIndex and IndexCache make of
 * the index file that git leaves behind. The bytes and the index file's own modification time go
 * into parse, which gives an index or nothing. Lookups then go by path and file stamp, directly or
 * through a folder, and answer with a blob name only while the stamp still matches the entry.
 * Git's own output is the expected value for entries, names and trees, so a test must parse again
 * after each git command that rewrites the index.
 */
#include "git/index/index_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "git/index/index_cache.h"
#include "git/repository/read_object.h"
#include "git/repository/repository.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::splitLines;
using kelvora::testing::trimmed;

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Uses lstat, so a symlink is stamped as itself and not as its target. A failed lstat is reported
// but does not stop the test; the stamp is then made from a zeroed struct.
FileStamp lstamp(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return stampOf(st);
}

// The content with its trailing checksum made anew.
std::string resealed(std::string content) {
  // Needs at least kRefBytes of content: with less, the subtraction wraps round and resize throws.
  // Callers that cut an index short therefore add filler for this line to drop.
  content.resize(content.size() - kRefBytes);
  Ref sum = refSha1(content);
  content.append(reinterpret_cast<const char*>(sum.bytes.data()), kRefBytes);
  return content;
}

// A working copy whose files were all written an hour ago, so no index entry is racy.
class IndexFixture : public ::testing::Test {
 protected:
  // The order matters: the commit writes the index, then the files are dated back, which makes the
  // stamps in the index stale, and the refresh at the end records the new ones. The link is not in
  // the list because last_write_time follows it to a.txt.
  IndexFixture() {
    repo_.write("a.txt", "a\n");
    repo_.write("src/x.c", "x\n");
    repo_.write("src/deep/y.c", "y\n");
    // Sorts before everything under src/, as '-' is a lower byte than '/', so a lookup of folder
    // src must not take it in.
    repo_.write("src-z", "z\n");
    repo_.write("run.sh", "#!/bin/sh\n");
    fs::permissions(repo_.dir() / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_symlink("a.txt", repo_.dir() / "link");
    repo_.commit("base");
    auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"a.txt", "src/x.c", "src/deep/y.c", "src-z", "run.sh"}) {
      fs::last_write_time(repo_.dir() / name, hourAgo);
    }
    repo_.git("update-index -q --refresh");
  }

  std::optional<WorkingIndex> parsed() {
    fs::path path = repo_.gitDir() / "index";
    return WorkingIndex::parse(readBytes(path), lstamp(path).mtimeNanos);
  }

  // git's own stage-0 file entries: "mode ref path" lines.
  std::vector<std::string> gitEntries() {
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(repo_.git("ls-files -s"))) {
      // Gitlinks (mode 160000) and conflict stages 1 to 3 are left out.
      if (line.starts_with("160000") || line.find(" 0\t") == std::string::npos) continue;
      // The mode takes six characters and a space, so the search from 7 finds the space after the
      // ref. "100644 REF 0\ta.txt" becomes "100644 REF a.txt".
      lines.push_back(line.substr(0, line.find(' ', 7)) + " " + line.substr(line.find('\t') + 1));
    }
    return lines;
  }

  std::vector<std::string> ourEntries(const WorkingIndex& index) {
    std::vector<std::string> lines;
    char mode[8];
    for (const IndexEntry& entry : index.entries()) {
      std::snprintf(mode, sizeof mode, "%06o", entry.stat.mode);
      lines.push_back(std::string(mode) + " " + refToHexString(entry.ref) + " " + std::string(index.path(entry)));
    }
    return lines;
  }

  // Made anew for each test, so a test may stage, damage or delete what it likes.
  FixtureRepo repo_;
};

TEST_F(IndexFixture, EveryVersionGivesGitsEntriesAndVouchesForUnchangedFiles) {
  for (int version : {2, 3, 4}) {
    // Rewrites the index in place, hence the new parse in each round. Version 4 stores a path as
    // its difference from the one before, so equal entries also show that full paths are put
    // together again.
    repo_.git("update-index --index-version " + std::to_string(version));
    std::optional<WorkingIndex> index = parsed();
    ASSERT_TRUE(index) << "version " << version;
    EXPECT_EQ(ourEntries(*index), gitEntries()) << "version " << version;
    Ref a = refFromHexString(trimmed(repo_.git("rev-parse HEAD:a.txt")));
    EXPECT_EQ(index->find("a.txt", lstamp(repo_.dir() / "a.txt"), false), a);
    // Name and stamp are the same as above and only the flag differs, so a matching stamp alone is
    // not enough.
    EXPECT_EQ(index->find("a.txt", lstamp(repo_.dir() / "a.txt"), true), std::nullopt);
    Ref y = refFromHexString(trimmed(repo_.git("rev-parse HEAD:src/deep/y.c")));
    EXPECT_EQ(index->folder("src/deep").find("y.c", lstamp(repo_.dir() / "src/deep/y.c"), false), y);
    // A folder holds its direct files only: y.c lies one level further down, in src/deep.
    EXPECT_EQ(index->folder("src").find("y.c", lstamp(repo_.dir() / "src/deep/y.c"), false), std::nullopt);
    EXPECT_EQ(index->folder("src").find("x.c", lstamp(repo_.dir() / "src/x.c"), false),
              refFromHexString(trimmed(repo_.git("rev-parse HEAD:src/x.c"))));
    // An unknown folder gives an empty result, not an error.
    EXPECT_TRUE(index->folder("nowhere").empty());
  }
}

TEST_F(IndexFixture, ChangedRacyAndSpecialEntriesAreNotVouchedFor) {
  std::optional<WorkingIndex> index = parsed();
  ASSERT_TRUE(index);
  FileStamp stamp = lstamp(repo_.dir() / "a.txt");
  Ref a = refFromHexString(trimmed(repo_.git("rev-parse HEAD:a.txt")));
  ASSERT_EQ(index->find("a.txt", stamp, false), a);
  // Each row alters one field of a stamp that matched. The modified time moves by a single
  // nanosecond, so a compare in whole seconds would fail here.
  struct Change {
    const char* what;
    void (*apply)(FileStamp&);
    bool vouched;
  } changes[] = {
      {"size", [](FileStamp& s) { s.size += 1; }, false},
      {"inode", [](FileStamp& s) { s.inode += 1; }, false},
      {"modified", [](FileStamp& s) { s.mtimeNanos += 1; }, false},
      {"changed", [](FileStamp& s) { s.ctimeNanos += 1'000'000'000; }, false},
      {"device, which git does not compare either", [](FileStamp& s) { s.device += 1; }, true},
  };
  for (const Change& change : changes) {
    // A new copy for each row, so that changes do not add up.
    FileStamp changed = stamp;
    change.apply(changed);
    EXPECT_EQ(index->find("a.txt", changed, false), change.vouched ? std::optional<Ref>(a) : std::nullopt)
        << change.what;
  }
  // Modified at or after the index was written: racily clean, the content must tell.
  std::string content = readBytes(repo_.gitDir() / "index");
  EXPECT_EQ(WorkingIndex::parse(content, stamp.mtimeNanos)->find("a.txt", stamp, false), std::nullopt);
  // The limit is strict: an index time equal to the file's time vouches for nothing, one
  // nanosecond later is enough.
  EXPECT_EQ(WorkingIndex::parse(content, stamp.mtimeNanos + 1)->find("a.txt", stamp, false), a);

  // Skip-worktree and intent-to-add entries (version 3's extended flags) and conflicts stand for no file.
  repo_.git("update-index --skip-worktree src/x.c");
  repo_.write("new.txt", "new\n");
  repo_.git("add -N new.txt");
  // Both git commands rewrote the index file, and the index parsed earlier still holds the old
  // entries.
  index = parsed();
  ASSERT_TRUE(index);
  std::vector<std::string> paths;
  for (const IndexEntry& entry : index->entries()) paths.emplace_back(index->path(entry));
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "link", "run.sh", "src-z", "src/deep/y.c"}));
}

// Where the cache-tree still names a folder's tree, the tree made from the
// index is the tree object, entry for entry.
TEST_F(IndexFixture, CachedTreesAreTheTreeObjects) {
  // Puts a gitlink beside the files and the folder in src without needing a checkout there. The
  // tree made for src must carry it too, or it would differ from the tree object.
  repo_.git("update-index --add --cacheinfo 160000," + trimmed(repo_.git("rev-parse HEAD")) + ",src/module");
  repo_.git("commit -q -m module");
  Git git(repo_.gitDir().string());
  // Parses the index anew on each call, as git changes it in between. A failed ASSERT leaves only
  // this lambda, and the test goes on with the next check.
  auto check = [&](const std::vector<std::string>& cached, const std::vector<std::string>& notCached) {
    std::optional<WorkingIndex> index = parsed();
    ASSERT_TRUE(index);
    for (const std::string& folder : cached) {
      // The empty folder is the root: "HEAD:" names the root tree.
      Ref tree = refFromHexString(trimmed(repo_.git("rev-parse HEAD:" + folder)));
      std::shared_ptr<const ParsedTree> made = index->treeAt(folder, tree);
      ASSERT_TRUE(made) << folder;
      EXPECT_EQ(made->entries, readTree(git, tree)->entries) << folder;
      // A tree is given only when the cached name equals the one asked for, so a different name
      // gets nothing even where the folder is cached.
      EXPECT_FALSE(index->treeAt(folder, refSha1("other"))) << folder;
    }
    for (const std::string& folder : notCached) {
      // HEAD still has this tree, but the index no longer vouches that its entries match it.
      Ref tree = refFromHexString(trimmed(repo_.git("rev-parse HEAD:" + folder)));
      EXPECT_FALSE(index->treeAt(folder, tree)) << folder;
    }
  };
  check({"", "src", "src/deep"}, {});
  // A staged change leaves the cache-tree of its folders invalid, up to the root.
  repo_.write("src/deep/y.c", "staged\n");
  repo_.git("add src/deep/y.c");
  check({}, {"", "src", "src/deep"});
  // Reading the tree in again makes every folder's cache-tree valid.
  repo_.git("read-tree HEAD");
  check({"", "src", "src/deep"}, {});
}

TEST_F(IndexFixture, DamagedOrUnknownIndexesAreNotUsed) {
  const std::string good = readBytes(repo_.gitDir() / "index");
  // Only acceptance is tested here, so the index time is 0 throughout: it bears on which entries
  // are vouched for, not on whether the bytes parse.
  ASSERT_TRUE(WorkingIndex::parse(good, 0));
  std::string flipped = good;
  // Byte 40 lies past the 12-byte header, in the first entry's stat data. The layout stays valid,
  // so only the checksum can tell.
  flipped[40] ^= 1;
  EXPECT_FALSE(WorkingIndex::parse(flipped, 0)) << "checksum";
  // Nothing at all, one byte short of the header, one byte short of header plus checksum (12 + 20
  // = 32), a cut among the entries, and a checksum lacking its last byte.
  for (size_t cut : {size_t{0}, size_t{11}, size_t{31}, size_t{100}, good.size() - 1}) {
    EXPECT_FALSE(WorkingIndex::parse(good.substr(0, cut), 0)) << cut;
    // The 20 filler bytes are dropped again by resealed, so the cut content carries a matching
    // checksum and the structure itself must be refused. For the last cut, 19 bytes of the old
    // checksum stay behind the extensions as content.
    EXPECT_FALSE(WorkingIndex::parse(resealed(good.substr(0, std::max<size_t>(cut, 32)) + std::string(20, 'x')), 0))
        << "resealed at " << cut;
  }
  for (char version : {'\1', '\5'}) {
    std::string other = good;
    // Byte 7 is the low byte of the big-endian version; 1 and 5 lie just outside the accepted 2 to
    // 4.
    other[7] = version;
    EXPECT_FALSE(WorkingIndex::parse(resealed(other), 0)) << int(version);
  }
  // One entry count too many: the entries run into the extensions.
  std::string more = good;
  // Byte 11 is the low byte of the entry count, which goes from 6 to 7 here.
  more[11] = static_cast<char>(more[11] + 1);
  EXPECT_FALSE(WorkingIndex::parse(resealed(more), 0));
  // index.skipHash writes no checksum.
  std::string unhashed = good;
  std::fill(unhashed.end() - kRefBytes, unhashed.end(), '\0');
  EXPECT_TRUE(WorkingIndex::parse(unhashed, 0));

  // Optional extensions are skipped; a split index's required link is not understood.
  repo_.git("update-index --untracked-cache");
  repo_.git("status --porcelain");
  std::string withCache = readBytes(repo_.gitDir() / "index");
  // Without the extension really in the file, the next line would prove nothing.
  ASSERT_NE(withCache.find("UNTR"), std::string::npos);
  EXPECT_TRUE(WorkingIndex::parse(withCache, 0));
  repo_.git("update-index --split-index");
  // A split index keeps entries in a second, shared file, so this one read alone would seem to
  // lack files.
  EXPECT_FALSE(WorkingIndex::parse(readBytes(repo_.gitDir() / "index"), 0));
}

TEST_F(IndexFixture, TheCacheFollowsTheFileAndStepsBackFromALockedOne) {
  IndexCache cache;
  const std::string gitDir = repo_.gitDir().string();
  std::shared_ptr<const WorkingIndex> first = cache.current(gitDir);
  ASSERT_TRUE(first);
  // Compares pointers, not contents: the same object must come back.
  EXPECT_EQ(cache.current(gitDir), first);  // unchanged: not parsed again
  // Git holds index.lock while it replaces the index. The lock's presence counts, not its content,
  // so an empty file will do.
  writeBytes(repo_.gitDir() / "index.lock", "");
  EXPECT_EQ(cache.current(gitDir), nullptr);
  // Must go before the add below, since git refuses to write an index that is locked.
  fs::remove(repo_.gitDir() / "index.lock");
  repo_.write("b.txt", "b\n");
  repo_.git("add b.txt");
  std::shared_ptr<const WorkingIndex> second = cache.current(gitDir);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->size(), first->size() + 1);
  // Starts with the right signature but does not parse. The cache must answer null and not fall
  // back on the last good index.
  writeBytes(repo_.gitDir() / "index", "DIRC garbage");
  EXPECT_EQ(cache.current(gitDir), nullptr);
  fs::remove(repo_.gitDir() / "index");
  EXPECT_EQ(cache.current(gitDir), nullptr);
}

}  // namespace
}  // namespace kelvora::git
