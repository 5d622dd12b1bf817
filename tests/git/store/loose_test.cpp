/*
 * Checks how loose objects are located, inflated and typed. One half builds a real repository with
 * git, once for the whole suite, and compares what the readers return with what git prints about
 * the same objects. The other half compresses handmade bytes and checks the accepted header forms
 * and the texts of the fatal errors. looseRead turns file bytes into header and content, the
 * FromFile functions start from a git directory and a name, and the object functions go on to
 * parse the content. Tests of the suite share the repository, so one that adds files must remove
 * them again.
 */
#include "git/store/loose.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "git/object/debug_text.h"
#include "git/layout/git_paths.h"
#include "git/pack_test_helpers.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

using namespace std::string_literals;
using packtest::readFile;
using packtest::writeFile;
using packtest::zlibStream;
using testing::FixtureRepo;
using testing::fatalMessage;
using testing::shellQuote;
using testing::splitLines;
using testing::trimmed;

// A small repository whose objects are all loose: nested trees, an
// executable, a symlink, a file larger than one inflate piece, annotated
// tags (one without a tagger), and commits with extra headers (gpgsig,
// encoding, mergetag) written the way signing tools write them.
class LooseFixture : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The order matters: the handmade commit and tag
  // name the second commit, so it must exist first. The result is 14 objects: 3 file blobs, 3
  // trees and a commit, then tag v1, then the new README, the link, a root tree and a commit, then
  // the two handmade objects.
  static void SetUpTestSuite() {
    repo_ = new FixtureRepo();
    FixtureRepo& repo = *repo_;
    repo.write("README", "hello\n");
    repo.write("src/deep/file.txt", "nested\r\nbytes\0\xff"s);
    repo.write("big.txt", packtest::noisyBytes(100000));
    repo.commit("first\n\nwith a body");
    repo.git("update-index --chmod=+x README");
    repo.git("tag -a v1 -m 'version one'");
    std::filesystem::create_symlink("README", repo.dir() / "link");
    repo.write("README", "hello again\n");
    std::string second = repo.commit("second");
    std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
    std::string tag = trimmed(repo.git("rev-parse v1"));

    // Continuation lines of a header begin with a space, even the blank ones: a truly empty line
    // would end the headers and start the message early. The committer time 4102444800 lies past
    // 2147483647, so it does not fit a signed 32-bit number, and the zone is negative with
    // non-zero minutes.
    std::string signedCommit = "tree " + tree + "\nparent " + second +
                               "\nauthor A U Thor <author@example.com> 1577836920 +0100\n"
                               "committer C O Mitter <committer@example.com> 4102444800 -0530\n"
                               "encoding ISO-8859-1\n"
                               "gpgsig -----BEGIN PGP SIGNATURE-----\n"
                               " \n"
                               " iQEzBAABCAAdFiEEexampleexampleexample\n"
                               " =AbCd\n"
                               " -----END PGP SIGNATURE-----\n"
                               "mergetag object " + second + "\n type commit\n tag v1\n"
                               " tagger T <t@example.com> 1577836800 +0000\n \n merged tag\n"
                               "\nsigned commit\n";
    signed_ = writeObject("commit", signedCommit);
    // The ref makes the commit reachable, so that git log --all lists it as the third commit.
    repo.git("update-ref refs/heads/signed " + signed_);
    std::string oldTag = "object " + second + "\ntype commit\ntag old\n\nan old tag without tagger\n";
    oldTag_ = writeObject("tag", oldTag);
    repo.git("update-ref refs/tags/old " + oldTag_);
    (void)tag;
  }
  static void TearDownTestSuite() {
    delete repo_;
    repo_ = nullptr;
  }

  // Writes `body` as a loose object of `type` with git and returns its name.
  static std::string writeObject(const std::string& type, const std::string& body) {
    // The body goes through a file in the work tree, which is removed before returning. With
    // --literally git stores the bytes without checking that they form a well-made object; trimmed
    // drops the newline after the printed name.
    std::string file = (repo_->dir() / ".object-input").string();
    writeFile(file, body);
    std::string name = trimmed(repo_->git("hash-object -w --literally -t " + type + " " + shellQuote(file)));
    std::filesystem::remove(file);
    return name;
  }

  static std::string gitDir() { return repo_->gitDir().string(); }

  struct Listed {
    std::string name, type;
    uint64_t size;
  };
  static std::vector<Listed> allObjects() {
    std::vector<Listed> objects;
    for (const std::string& line : splitLines(repo_->git(
             "cat-file --batch-all-objects --batch-check='%(objectname) %(objecttype) %(objectsize)'"))) {
      std::istringstream in(line);
      Listed o;
      in >> o.name >> o.type >> o.size;
      objects.push_back(o);
    }
    return objects;
  }

  static inline FixtureRepo* repo_ = nullptr;
  static inline std::string signed_;
  static inline std::string oldTag_;
};

TEST_F(LooseFixture, EveryObjectReadsAsGitCatFileSays) {
  std::vector<Listed> objects = allObjects();
  ASSERT_GE(objects.size(), 14u);
  std::map<std::string, int> kinds;
  for (const Listed& o : objects) {
    Ref ref = refFromHexString(o.name);
    // Stops the test when an object has no loose file, since the reads below would end in a fatal
    // error.
    ASSERT_TRUE(looseExists(gitDir(), ref)) << o.name;
    auto [header, content] = looseRead(readFile(looseObjectPath(gitDir(), ref)));
    EXPECT_EQ(objectTypeWord(header.type).value(), o.type) << o.name;
    EXPECT_EQ(header.size, o.size) << o.name;
    EXPECT_FALSE(header.ptr);
    EXPECT_EQ(content, repo_->git("cat-file " + o.type + " " + o.name)) << o.name;
    // The name is the digest of the header and the content.
    EXPECT_EQ(refSha1(o.type + " " + std::to_string(o.size) + "\0"s + content), ref);
    EXPECT_EQ(looseReadFromFile(gitDir(), ref), std::make_pair(header, content));
    EXPECT_EQ(looseHeaderFromFile(gitDir(), ref), header);
    ++kinds[o.type];
  }
  EXPECT_EQ(kinds["tag"], 2);
  EXPECT_EQ(kinds["commit"], 3);
  EXPECT_FALSE(looseExists(gitDir(), Ref{}));
}

TEST_F(LooseFixture, CommitsParseToWhatGitLogSays) {
  // Fields are split at '|', so no name or address in the repository may contain one. The first
  // commit has no parents, but its empty field lies mid-line and getline keeps it, so a root
  // commit also gives 11 fields.
  std::vector<std::string> lines =
      splitLines(repo_->git("log --all --format='%H|%T|%P|%an|%ae|%at|%ai|%cn|%ce|%ct|%ci'"));
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');) f.push_back(field);
    ASSERT_EQ(f.size(), 11u);
    Object object = looseObjectFromFile(gitDir(), refFromHexString(f[0]));
    ASSERT_TRUE(std::holds_alternative<Commit>(object)) << showValue(object);
    const CommitInfo& info = std::get<Commit>(object).info;
    EXPECT_EQ(refToHexString(info.commitTree), f[1]);
    std::string parents;
    for (const Ref& p : info.commitParents) parents += (parents.empty() ? "" : " ") + refToHexString(p);
    EXPECT_EQ(parents, f[2]);
    // The zone is held as its digits read as a decimal number, not as minutes: the last five
    // characters of the date, -0530, give -530.
    auto zone = [](const std::string& date) { return std::stoi(date.substr(date.size() - 5)); };
    EXPECT_EQ(info.commitAuthor, (CommitAuthor{f[3], f[4], std::stoll(f[5]), zone(f[6])}));
    EXPECT_EQ(info.commitCommitter, (CommitAuthor{f[7], f[8], std::stoll(f[9]), zone(f[10])}));
    std::string raw = repo_->git("cat-file commit " + f[0]);
    // The message begins after the first empty line. The blank line inside the signature holds a
    // space and so does not match.
    EXPECT_EQ(info.commitMessage, raw.substr(raw.find("\n\n") + 2));
  }
  Object signedCommit = looseObjectFromFile(gitDir(), refFromHexString(signed_));
  EXPECT_EQ(std::get<Commit>(signedCommit).info.commitMessage, "signed commit\n");
  EXPECT_EQ(std::get<Commit>(signedCommit).info.commitCommitter.authorTimestamp, 4102444800LL);
  EXPECT_EQ(std::get<Commit>(signedCommit).info.commitCommitter.authorTimezone, -530);
}

TEST_F(LooseFixture, TreesParseToWhatGitLsTreeSays) {
  size_t trees = 0;
  for (const Listed& o : allObjects()) {
    if (o.type != "tree") continue;
    ++trees;
    Object object = looseObjectFromFile(gitDir(), refFromHexString(o.name));
    std::string ours;
    for (const TreeEntry& e : std::get<Tree>(object).entries) {
      char mode[16];
      // Git stores a directory's mode as 40000 but ls-tree prints 040000, hence six digits with
      // leading zeros.
      std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(e.mode));
      // The zero byte is added as a char, because a plain literal holding it would append nothing.
      // With -z git ends its entries the same way and leaves names unquoted.
      ours += std::string(mode) + " " + refToHexString(e.ref) + "\t" + e.name + '\0';
    }
    EXPECT_EQ(ours, repo_->git("ls-tree -z --format='%(objectmode) %(objectname)%x09%(path)' " + o.name)) << o.name;
  }
  EXPECT_EQ(trees, 4u);  // root, src, src/deep in the first commit; a new root in the second
}

TEST_F(LooseFixture, TagsParseToWhatGitForEachRefSays) {
  for (const std::string& name : {std::string("v1"), std::string("old")}) {
    // Asks for one value per line, %0a being a newline. The old tag has no tagger, so its last
    // three lines are empty and the split must keep them to reach 7.
    std::vector<std::string> f = splitLines(repo_->git(
        "for-each-ref --format='%(objectname)%0a%(object)%0a%(type)%0a%(tag)%0a%(taggername)%0a%(taggeremail:trim)%0a"
        "%(taggerdate:unix)' refs/tags/" + name));
    ASSERT_EQ(f.size(), 7u);
    Object object = looseObjectFromFile(gitDir(), refFromHexString(f[0]));
    ASSERT_TRUE(std::holds_alternative<Tag>(object));
    const TagInfo& info = std::get<Tag>(object).info;
    EXPECT_EQ(refToHexString(info.tagRef), f[1]);
    EXPECT_EQ(objectTypeWord(info.tagObjectType).value(), f[2]);
    // tagBlob holds the tag's own name, and tagName below holds its tagger.
    EXPECT_EQ(info.tagBlob, f[3]);
    EXPECT_EQ(info.tagName.authorName, f[4]);
    EXPECT_EQ(info.tagName.authorMail, f[5]);
    EXPECT_EQ(info.tagName.authorTimestamp, f[6].empty() ? 0 : std::stoll(f[6]));
    std::string raw = repo_->git("cat-file tag " + f[0]);
    EXPECT_EQ(info.tagS, raw.substr(raw.find("\n\n") + 2));
  }
}

TEST_F(LooseFixture, PrefixListingKeepsAcceptedNamesAndSkipsOthers) {
  Ref target = refFromHexString(signed_);
  std::string folder = signed_.substr(0, 2);
  std::filesystem::path dir = repo_->gitDir() / "objects" / folder;
  size_t expected = 0;
  for (const Listed& o : allObjects()) expected += o.name.rfind(folder, 0) == 0;
  // Of the three planted files the uppercase one alone is a well-formed rest of a name, so the
  // listing must grow by exactly one. Hex digits are accepted in either case, while the temporary
  // name and the 38 z's are skipped.
  writeFile(dir / "tmp_obj_abc", "x");
  writeFile(dir / std::string(38, 'z'), "x");  // 38 characters but not hex
  std::string upper = "FF" + std::string(36, 'E');
  writeFile(dir / upper, "x");
  std::vector<Ref> all = looseEnumeratePrefix(gitDir(), folder, [](const Ref&) { return true; });
  EXPECT_NE(std::find(all.begin(), all.end(), target), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), refFromHexString(folder + upper)), all.end());
  EXPECT_EQ(all.size(), expected + 1);
  std::vector<Ref> one = looseEnumeratePrefix(gitDir(), folder, [&](const Ref& ref) {
    return refHasHexPrefix(signed_.substr(0, 7), ref) == std::strong_ordering::equal;
  });
  EXPECT_EQ(one, std::vector<Ref>{target});
  // Anything but two hex digits gives an empty list, even where the text would lead to a real
  // directory, as .. and the empty string do.
  for (const char* bad : {"zz", "..", "/", "a", "abc", ""}) {
    EXPECT_TRUE(looseEnumeratePrefix(gitDir(), bad, [](const Ref&) { return true; }).empty()) << bad;
  }
  // Picks a folder other than the target's and checks it just when no object happens to live
  // there.
  std::string missing = folder == "00" ? "01" : "00";
  if (!std::filesystem::exists(repo_->gitDir() / "objects" / missing)) {
    EXPECT_TRUE(looseEnumeratePrefix(gitDir(), missing, [](const Ref&) { return true; }).empty());
  }
  std::filesystem::remove(dir / "tmp_obj_abc");
  std::filesystem::remove(dir / std::string(38, 'z'));
  std::filesystem::remove(dir / upper);
}

TEST(LooseRead, HeaderGrammar) {
  struct Case {
    std::string inflated;
    ObjectType type;
    uint64_t size;
    std::string content;
  };
  // The type word, one space and the digits count: 007 is 7, and text between the digits and the
  // zero byte is ignored. The first zero byte ends the header; later ones are content, as in the
  // tree case.
  const Case cases[] = {
      {"blob 0\0"s, ObjectType::TypeBlob, 0, ""},
      {"blob 007\0abcdefg"s, ObjectType::TypeBlob, 7, "abcdefg"},
      {"blob 2 x\0ab"s, ObjectType::TypeBlob, 2, "ab"},
      {"tree 3\0\0\0\0"s, ObjectType::TypeTree, 3, "\0\0\0"s},
      {"tag 1\0\n"s, ObjectType::TypeTag, 1, "\n"},
      {"commit 1\0x"s, ObjectType::TypeCommit, 1, "x"},
  };
  for (const Case& c : cases) {
    auto [header, content] = looseRead(zlibStream(c.inflated));
    EXPECT_EQ(header, (ObjectHeader{c.type, c.size, std::nullopt})) << c.inflated;
    EXPECT_EQ(content, c.content);
  }
  // A header longer than one inflate piece.
  std::string longHeader = "blob 5 " + std::string(40000, 'x') + "\0hello"s;
  EXPECT_EQ(looseRead(zlibStream(longHeader)).second, "hello");
  // Content spanning many pieces.
  std::string big = packtest::noisyBytes(200000);
  EXPECT_EQ(looseRead(zlibStream("blob 200000\0"s + big)).second, big);
}

TEST(LooseRead, MalformedHeadersEndInFixedErrors) {
  struct Case {
    std::string inflated;
    std::string message;
  };
  // The first six fail on the grammar: no size, no digits, a second space, no type word, a leading
  // zero byte, and a number too large for 64 bits. Blob with a capital is well formed but unknown.
  // The last header is over 2 MiB and refused for its length, whereas 40000 extra characters pass
  // in the test above.
  const Case cases[] = {
      {"blob\0"s, "cannot open object"},
      {"blob \0"s, "cannot open object"},
      {"blob  1\0x"s, "cannot open object"},
      {" 1\0x"s, "cannot open object"},
      {"\0blob 1\0x"s, "cannot open object"},
      {"blob 99999999999999999999999\0"s, "cannot open object"},
      {"Blob 1\0x"s, "unknown object type"},
      {"blob 1", "object not right format. missing 0"},
      {"", "object not right format. missing 0"},
      {"blob 3\0ab"s, "corrupt loose object: content size differs from its header"},
      {"blob 1\0ab"s, "corrupt loose object: content size differs from its header"},
      {"blob 0 " + std::string(2 << 20, 'x') + "\0"s, "corrupt loose object: header too long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatalMessage([&] { looseRead(zlibStream(c.inflated)); }), c.message) << c.inflated.substr(0, 40);
  }
}

TEST(LooseRead, DamagedStreamsEndInFixedErrorsAndNeverHang) {
  std::string good = zlibStream("blob 5\0hello"s);
  std::string bigGood = zlibStream("blob 100000\0"s + packtest::noisyBytes(100000));
  std::string badHeader = good;
  // The first two bytes of a zlib stream, read as one big-endian number, must be divisible by 31.
  // Raising the first from the usual 0x78 adds 256, which leaves 8 over.
  badHeader[0] = '\x79';
  std::string badData = bigGood;
  // Flips 40 bytes inside the compressed data. Which error inflate then meets depends on the data,
  // so the check at the end asks just for the common prefix.
  for (size_t i = 100; i < 140; ++i) badData[i] = static_cast<char>(~badData[i]);
  std::string badChecksum = good;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  // Contents past the first piece go through the one-call inflate first.
  std::string bigBadChecksum = bigGood;
  bigBadChecksum.back() = static_cast<char>(bigBadChecksum.back() ^ 1);
  std::string bigShort = zlibStream("blob 100001\0"s + packtest::noisyBytes(100000));
  std::string bigLong = zlibStream("blob 99999\0"s + packtest::noisyBytes(100000));
  // Declares 5 bytes but inflates to 10 MB: stops after one piece past the declared size.
  std::string bomb = zlibStream("blob 5\0"s + std::string(10 << 20, '\0'));

  // Builds a stream that asks for a preset dictionary, which must be set after deflateInit and
  // before the first deflate call. The zero-filled struct selects zlib's default allocators, and
  // sizeof minus 1 leaves out the literal's ending zero.
  z_stream dict{};
  deflateInit(&dict, Z_DEFAULT_COMPRESSION);
  const char kDictionary[] = "blob hello";
  deflateSetDictionary(&dict, reinterpret_cast<const Bytef*>(kDictionary), sizeof kDictionary - 1);
  std::string withDict(256, '\0');
  std::string plain = "blob 5\0hello"s;
  dict.next_in = reinterpret_cast<Bytef*>(plain.data());
  dict.avail_in = static_cast<uInt>(plain.size());
  dict.next_out = reinterpret_cast<Bytef*>(withDict.data());
  dict.avail_out = static_cast<uInt>(withDict.size());
  deflate(&dict, Z_FINISH);
  withDict.resize(withDict.size() - dict.avail_out);
  deflateEnd(&dict);

  struct Case {
    std::string name, file, message;
  };
  // A stream cut inside its checksum counts as ending early, although the content is complete by
  // then. Small and large contents take different routes through inflate, so the same faults are
  // tried on both and must give the same texts.
  const Case cases[] = {
      {"empty file", "", "inflate: premature end of compressed stream"},
      {"truncated in the header", good.substr(0, 4), "inflate: premature end of compressed stream"},
      {"truncated checksum", good.substr(0, good.size() - 2), "inflate: premature end of compressed stream"},
      {"truncated in the content", bigGood.substr(0, bigGood.size() / 2), "inflate: premature end of compressed stream"},
      {"not zlib", badHeader, "inflate: incorrect header check"},
      {"bad checksum", badChecksum, "inflate: incorrect data check"},
      {"preset dictionary", withDict, "inflate: preset dictionary needed"},
      {"data after the stream", good + "junk", "corrupt loose object: data after the compressed stream"},
      {"longer than declared", bomb, "corrupt loose object: content size differs from its header"},
      {"large, bad checksum", bigBadChecksum, "inflate: incorrect data check"},
      {"large, data after the stream", bigGood + "junk", "corrupt loose object: data after the compressed stream"},
      {"large, shorter than declared", bigShort, "corrupt loose object: content size differs from its header"},
      {"large, longer than declared", bigLong, "corrupt loose object: content size differs from its header"},
  };
  for (const Case& c : cases) EXPECT_EQ(fatalMessage([&] { looseRead(c.file); }), c.message) << c.name;
  EXPECT_NE(fatalMessage([&] { looseRead(badData); }).find("inflate: "), std::string::npos);
}

TEST(LooseRead, MissingFileNamesThePath) {
  testing::TempDir dir;
  std::string message = fatalMessage([&] { looseReadFromFile(dir.path().string(), Ref{}); });
  EXPECT_EQ(message.rfind("cannot open file: " + looseObjectPath(dir.path().string(), Ref{}), 0), 0u) << message;
}

TEST(LooseObjectFromCompressed, TypesTheContent) {
  EXPECT_EQ(looseObjectFromCompressed(zlibStream("blob 2\0ab"s)), Object{Blob{"ab"}});
  EXPECT_EQ(looseObjectFromCompressed(zlibStream("tree 0\0"s)), Object{Tree{}});
  EXPECT_EQ(fatalMessage([] { looseObjectFromCompressed(zlibStream("tree 1\0x"s)); }), "Failed reading: takeWith");
  // looseRead accepts this header, but here the text between the size and the zero byte makes the
  // parse fail.
  EXPECT_EQ(fatalMessage([] { looseObjectFromCompressed(zlibStream("blob 2 x\0ab"s)); }), "Failed reading: takeWith");
  EXPECT_EQ(fatalMessage([] { looseObjectFromCompressed(zlibStream("tag 1\0x"s)); }), "Failed reading: tag");
}

TEST(GitPaths, JoinTheHexFormUnderObjects) {
  Ref ref = refFromHexString("0123456789abcdef0123456789abcdef01234567");
  // A loose object's path splits the name after two digits, while a pack's keeps it whole. The
  // trailing slash of /g/ below is not doubled.
  EXPECT_EQ(looseObjectPath("/g", ref), "/g/objects/01/23456789abcdef0123456789abcdef01234567");
  EXPECT_EQ(packFilePath("/g", ref), "/g/objects/pack/pack-0123456789abcdef0123456789abcdef01234567.pack");
  EXPECT_EQ(packIndexPath("/g/", ref), "/g/objects/pack/pack-0123456789abcdef0123456789abcdef01234567.idx");
}

}  // namespace
}  // namespace kelvora::git
