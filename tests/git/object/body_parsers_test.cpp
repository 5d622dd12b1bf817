/*
 * Feeds hand-written object bodies to the person, commit, tree and tag parsers and compares the
 * values that come out. The small builders put the framing around each body, so a case spells out
 * only the part it is about. Two kinds of failure are kept apart throughout: a body with broken
 * framing gives no object, while a hash with a character that is not hex, or an unknown type word,
 * raises a fatal error. The last test drives ParseCursor directly, the cursor that personParser
 * reads from.
 */
#include <gtest/gtest.h>

#include <limits>

#include "git/object/commit_body.h"
#include "git/object/person.h"
#include "git/object/tag_body.h"
#include "git/object/tree_body.h"
#include "support/fatal_message.h"

namespace kelvora::git {
namespace {

using testing::fatalMessage;
using namespace std::string_literals;

const std::string kTreeHex = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
// The three parents differ, so a result in the wrong order cannot pass.
const std::string kParent1 = "1111111111111111111111111111111111111111";
const std::string kParent2 = "2222222222222222222222222222222222222222";
const std::string kParent3 = "3333333333333333333333333333333333333333";
// Zones are kept as the signed number that is written, not as minutes: +0100 becomes 100 and -0700
// becomes -700.
const std::string kAuthorLine = "author A U Thor <author@example.com> 1577836800 +0100\n";
const std::string kCommitterLine = "committer C O Mitter <committer@example.com> 1577836860 -0700\n";

// Runs personParser on a cursor of its own and, if asked, reports how far that cursor got, on
// failure as well as on success.
std::optional<CommitAuthor> person(std::string_view line, size_t* consumed = nullptr) {
  ParseCursor cursor(line);
  auto result = personParser(cursor);
  if (consumed) *consumed = cursor.position();
  return result;
}

TEST(PersonParser, ReadsNameMailTimeAndZone) {
  size_t consumed = 0;
  auto p = person("First Last <first.last> 2147483647 +0100\nnext", &consumed);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (CommitAuthor{"First Last", "first.last", 2147483647, 100}));
  // The line feed belongs to the line and is consumed with it; "next" stays unread.
  EXPECT_EQ(consumed, std::string("First Last <first.last> 2147483647 +0100\n").size());

  struct Case {
    std::string line;
    CommitAuthor expected;
  };
  // The name is everything before the first '<' less one byte, whatever that byte is: "N  <m>"
  // keeps one space and "Name<m>" gives "Nam". The mail runs from there to the next '>', so "a<b"
  // is a valid one. A zone may come without its sign.
  const Case cases[] = {
      {"N <m> 1 -0000\n", {"N", "m", 1, 0}},
      {"N <m> 1 0100\n", {"N", "m", 1, 100}},
      {"N <m> 1 -0700\n", {"N", "m", 1, -700}},
      {"N  <m> 1 +0530\n", {"N ", "m", 1, 530}},
      {"Name<m> 1 +0000\n", {"Nam", "m", 1, 0}},
      {"N <> 1 +0000\n", {"N", "", 1, 0}},
      {"N <a<b> 1 +0000\n", {"N", "a<b", 1, 0}},
      {"N> x <m> 1 +0000\n", {"N> x", "m", 1, 0}},
      {"N <m> 0000000001 +0000\n", {"N", "m", 1, 0}},
      {"<m> 5 +0000\n", {"", "m", 5, 0}},
      // Time stamps are 64-bit: dates after 2038 read as written.
      {"N <m> 2147483648 +0000\n", {"N", "m", 2147483648LL, 0}},
      {"N <m> 4294967296 +0000\n", {"N", "m", 4294967296LL, 0}},
      {"N <m> 253402300799 +1400\n", {"N", "m", 253402300799LL, 1400}},
      // Out of range, times and zones stop at the largest value instead of wrapping.
      {"N <m> 99999999999999999999999 +0000\n", {"N", "m", INT64_MAX, 0}},
      {"N <m> 18446744073709551617 +0000\n", {"N", "m", INT64_MAX, 0}},
      {"N <m> 1 +99999999999\n", {"N", "m", 1, INT32_MAX}},
      {"N <m> 1 -4294967296\n", {"N", "m", 1, INT32_MIN}},
      {"N <m> 1 -2147483648\n", {"N", "m", 1, INT32_MIN}},
  };
  for (const Case& c : cases) {
    auto parsed = person(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(*parsed, c.expected) << c.line;
  }
}

// git's reading (`git log --format=%an|%ae|%at` on a commit of each line)
// is the oracle: what it cannot find is empty or zero, the line is consumed.
TEST(PersonParser, OddLinesReadAsGitReadsThem) {
  struct Case {
    std::string line;
    CommitAuthor expected;
  };
  // The mail comes from the first pair of brackets but the time is read after the last '>': "N <a>
  // <b> 7 -0100" gives mail a and time 7. Without a usable zone the time is dropped too, so "N <m>
  // 1" reads as 0. If either bracket is missing, the name and mail are empty as well.
  const Case cases[] = {
      {"<x> <e@x> 1700000000 +0000\n", {"", "x", 1700000000, 0}},
      {"N <a> <b> 7 -0100\n", {"N", "a", 7, -100}},
      {"N <m> 1  +0000\n", {"N", "m", 1, 0}},
      {"N <m>  1 +0000\n", {"N", "m", 1, 0}},
      {"N <m> 1 +0000 \n", {"N", "m", 1, 0}},
      {"N <m> 1 +0000\r\n", {"N", "m", 1, 0}},
      {"N <m>1 +0000\n", {"N", "m", 1, 0}},
      {"N <m> 5 +0100 junk\n", {"N", "m", 5, 100}},
      {"N <m> 1 +\n", {"N", "m", 0, 0}},
      {"N <m> x +0000\n", {"N", "m", 0, 0}},
      {"N <m> 1\n", {"N", "m", 0, 0}},
      {"N <m>\n", {"N", "m", 0, 0}},
      {"N m> 1 +0000\n", {"", "", 0, 0}},
      {"N <m 1 +0000\n", {"", "", 0, 0}},
      {"Ann\n", {"", "", 0, 0}},
      // A line never reaches into the next one.
      {"Ann\nB <m> 1 +0000\n", {"", "", 0, 0}},
      {"N <m\nB <m> 1 +0000\n", {"", "", 0, 0}},
  };
  for (const Case& c : cases) {
    size_t consumed = 0;
    auto parsed = person(c.line, &consumed);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(*parsed, c.expected) << c.line;
    // The cursor ends just past the first line feed however little could be read: for "Ann" and
    // its line feed that is 4, with the second person line untouched.
    EXPECT_EQ(consumed, c.line.find('\n') + 1) << c.line;
  }
}

TEST(PersonParser, ALineWithoutItsLineFeedFailsAndConsumesNothing) {
  for (const char* line : {"N <m> 1 +0000", "", "N <m>"}) {
    // Starts at a value no case expects, so the 0 below must come from the cursor.
    size_t consumed = 99;
    EXPECT_FALSE(person(line, &consumed)) << line;
    EXPECT_EQ(consumed, 0u) << line;
  }
}

// Adds the blank line that ends the headers, so parents and extraHeaders must be empty or end in a
// line feed of their own.
std::string commitBody(const std::string& parents, const std::string& extraHeaders, const std::string& message) {
  return "tree " + kTreeHex + "\n" + parents + kAuthorLine + kCommitterLine + extraHeaders + "\n" + message;
}

// Gives a reference into the object, which must outlive it. The optional has to hold a value; an
// object of another kind makes std::get throw.
const CommitInfo& commitOf(const std::optional<Object>& object) { return std::get<Commit>(*object).info; }

TEST(CommitParser, ReadsEveryField) {
  // The s suffix keeps the NUL bytes, at which a plain literal would be cut. Only the first blank
  // line of the body ends the headers, so later ones, the CR and the final NUL all belong to the
  // message.
  std::string message = "Subject\r\n\n  body\0with nul\n\n\0"s;
  auto object = commitParser(commitBody("parent " + kParent1 + "\nparent " + kParent2 + "\nparent " + kParent3 + "\n",
                                        "", message));
  ASSERT_TRUE(object);
  const CommitInfo& info = commitOf(object);
  EXPECT_EQ(info.commitTree, refFromHex(kTreeHex));
  EXPECT_EQ(info.commitParents, (std::vector<Ref>{refFromHex(kParent1), refFromHex(kParent2), refFromHex(kParent3)}));
  EXPECT_EQ(info.commitAuthor, (CommitAuthor{"A U Thor", "author@example.com", 1577836800, 100}));
  EXPECT_EQ(info.commitCommitter, (CommitAuthor{"C O Mitter", "committer@example.com", 1577836860, -700}));
  EXPECT_EQ(info.commitMessage, message);

  // A root commit: no parent lines, and nothing after the blank line.
  auto root = commitParser(commitBody("", "", ""));
  ASSERT_TRUE(root);
  EXPECT_TRUE(commitOf(root).commitParents.empty());
  EXPECT_EQ(commitOf(root).commitMessage, "");
}

TEST(CommitParser, SkipsHeadersAfterTheCommitter) {
  // Lines that start with a space continue the header above. The second one is a lone space, which
  // must not be taken for the blank line that ends the headers.
  const std::string gpgsig =
      "gpgsig -----BEGIN PGP SIGNATURE-----\n"
      " \n"
      " iQEzBAABCAAdFiEE\n"
      " =abcd\n"
      " -----END PGP SIGNATURE-----\n";
  // Carries a whole tag inside one header; its type, tag and tagger lines are continuations and
  // must not be read as headers of the commit.
  const std::string mergetag = "mergetag object " + kParent2 + "\n type commit\n tag v1\n tagger T <t> 1 +0000\n \n msg\n";
  for (const std::string& headers : {gpgsig, std::string("encoding ISO-8859-1\n"), mergetag,
                                     "encoding latin1\n" + gpgsig + "x-unknown value\n"}) {
    auto object = commitParser(commitBody("parent " + kParent1 + "\n", headers, "signed\n"));
    ASSERT_TRUE(object) << headers;
    EXPECT_EQ(commitOf(object).commitMessage, "signed\n");
    // Still one parent, although the mergetag header names a second commit.
    EXPECT_EQ(commitOf(object).commitParents, std::vector<Ref>{refFromHex(kParent1)});
    EXPECT_EQ(commitOf(object).commitCommitter.authorName, "C O Mitter");
  }
  // Headers still need the blank line that ends them.
  EXPECT_FALSE(commitParser("tree " + kTreeHex + "\n" + kAuthorLine + kCommitterLine + "encoding x\n"));
  EXPECT_FALSE(commitParser("tree " + kTreeHex + "\n" + kAuthorLine + kCommitterLine + "encoding x"));
}

TEST(CommitParser, MalformedBodiesGiveNoObject) {
  const std::string tree = "tree " + kTreeHex + "\n";
  // The tree line has to match exactly: lower-case keyword, one space, 40 digits and a bare line
  // feed. The last body fails for want of the blank line, not of the committer, as commits without
  // people are accepted further down.
  const std::string cases[] = {
      "",
      tree + kAuthorLine + kCommitterLine,                                            // no blank line
      "tree " + kTreeHex + "\r\n" + kAuthorLine + kCommitterLine + "\n",              // CR before LF
      "tree " + kTreeHex.substr(1) + "\n" + kAuthorLine + kCommitterLine + "\n",      // 39 digits
      "Tree " + kTreeHex + "\n" + kAuthorLine + kCommitterLine + "\n",                // capital keyword
      "tree  " + kTreeHex + "\n" + kAuthorLine + kCommitterLine + "\n",               // two spaces
      tree + "parent " + kParent1.substr(1) + "\n" + kAuthorLine + kCommitterLine + "\n",  // short parent
      tree + kAuthorLine,
  };
  for (const std::string& body : cases) EXPECT_FALSE(commitParser(body)) << body;
  // Header lines git reads in any order, and without the people: an empty
  // person at time 0; a parent line after the people is no parent.
  auto swapped = commitParser(tree + kCommitterLine + kAuthorLine + "\n");
  ASSERT_TRUE(swapped);
  // The swapped body must give the same author as the usual order, so each line is recognised by
  // its keyword, not its place.
  EXPECT_EQ(commitOf(swapped).commitAuthor, commitOf(commitParser(tree + kAuthorLine + kCommitterLine + "\n")).commitAuthor);
  auto late = commitParser(tree + kAuthorLine + "parent " + kParent1 + "\n" + kCommitterLine + "\n");
  ASSERT_TRUE(late);
  EXPECT_TRUE(commitOf(late).commitParents.empty());
  auto nobody = commitParser(tree + "parent " + kParent1 + "\n\nno people\n");
  ASSERT_TRUE(nobody);
  EXPECT_EQ(commitOf(nobody).commitAuthor, CommitAuthor{});
  EXPECT_EQ(commitOf(nobody).commitCommitter, CommitAuthor{});
  EXPECT_EQ(commitOf(nobody).commitMessage, "no people\n");
  // An odd person line is read as git reads it; the commit stays.
  auto odd = commitParser(tree + "author A <a> 1 +0000 \n" + kCommitterLine + "\n");
  ASSERT_TRUE(odd);
  EXPECT_EQ(commitOf(odd).commitAuthor, (CommitAuthor{"A", "a", 1, 0}));
}

// git log's reading of a commit whose "encoding" header names the bytes
// encoding: re-encoded where they are not UTF-8 already.
TEST(CommitParser, AnEncodingHeaderIsHonouredWhereTheTextIsNotUtf8) {
  const std::string tree = "tree " + kTreeHex + "\n";
  // The name and message go in as raw bytes and are expected back in the form the commit should
  // hold.
  struct Case {
    std::string encoding, name, message, expectedName, expectedMessage;
  } cases[] = {
      {"ISO-8859-1", "Jos\xe9", "caf\xe9\n", "Jos\u00e9", "caf\u00e9\n"},
      {"iso-8859-1", "N", "caf\u00e9\n", "N", "caf\u00e9\n"},  // already UTF-8: left as it is
      {"NO-SUCH-ENCODING", "N", "caf\xe9\n", "N", "caf\xe9\n"},  // shown later with U+FFFD
      {"UTF-8", "N", "caf\xe9\n", "N", "caf\xe9\n"},
  };
  for (const Case& c : cases) {
    // The author line comes before the encoding header, so how the name is to be read is known
    // only after the name has gone by.
    auto commit = commitParser(tree + "author " + c.name + " <a> 1 +0000\n" + kCommitterLine + "encoding " + c.encoding +
                               "\n\n" + c.message);
    ASSERT_TRUE(commit) << c.encoding;
    EXPECT_EQ(commitOf(commit).commitAuthor.authorName, c.expectedName) << c.encoding;
    EXPECT_EQ(commitOf(commit).commitMessage, c.expectedMessage) << c.encoding;
  }
}

TEST(CommitParser, NonHexReferenceTextIsAFatalError) {
  std::string hex = kTreeHex;
  // The length stays at 40, so the framing is fine and only the digit is wrong. That is fatal,
  // whereas a hash of 39 digits just gives no object.
  hex[5] = 'g';
  std::string body = "tree " + hex + "\n" + kAuthorLine + kCommitterLine + "\n";
  EXPECT_EQ(fatalMessage([&] { commitParser(body); }), "error fromHex: not a valid hex character");
}

std::string treeEntry(const std::string& mode, const std::string& name, const std::string& raw20) {
  // The NUL needs an explicit length of 1; built from a plain literal, the string would be empty.
  return mode + " " + name + std::string("\0", 1) + raw20;
}

TEST(TreeParser, ReadsEntriesInStoredOrder) {
  std::string raw1(20, '\0');
  // Hashes made of spaces and NULs, the two bytes that separate the fields of an entry, show that
  // the 20 bytes are taken by count and not searched for an end.
  std::string raw2(20, ' ');
  raw2[3] = '\xff';
  // An empty body is a valid tree without entries, not a failure.
  EXPECT_EQ(std::get<Tree>(*treeParser("")).entries.size(), 0u);
  std::string body = treeEntry("100644", "a", raw1) + treeEntry("40000", "dir", raw2) +
                     treeEntry("040000", "z", raw1) + treeEntry("120000", "", raw2) +
                     treeEntry("160000", " lead\n\xe9", raw1) + treeEntry("37777777777", "wrap", raw1) +
                     treeEntry("100755", "x", raw1);
  auto object = treeParser(body);
  ASSERT_TRUE(object);
  // Modes are octal: 100644 is 33188, and 40000 with or without a leading zero is 16384.
  // 37777777777 sets all 32 bits, which reads as -1 in a signed 32-bit number. Entries keep the
  // order of the body, here with x after z.
  std::vector<TreeEntry> expected = {
      {33188, "a", refFromBinary(raw1)},          {16384, "dir", refFromBinary(raw2)},
      {16384, "z", refFromBinary(raw1)},          {40960, "", refFromBinary(raw2)},
      {57344, " lead\n\xe9", refFromBinary(raw1)}, {-1, "wrap", refFromBinary(raw1)},
      {33261, "x", refFromBinary(raw1)},
  };
  EXPECT_EQ(std::get<Tree>(*object).entries, expected);
}

TEST(TreeParser, MalformedContentGivesNoTree) {
  std::string raw(20, 'r');
  std::string good = treeEntry("100644", "a", raw);
  // One bad entry costs the whole tree: the last body holds a complete entry and a single extra
  // byte, and still gives nothing.
  const std::string cases[] = {
      "100648 a" + std::string("\0", 1) + raw,  // 8 ends the octal run
      treeEntry("", "a", raw),                  // entry starts with a space
      "x" + good,
      good.substr(0, good.size() - 1),          // 19 bytes of the name
      good.substr(0, 9),                        // ends after the NUL
      "100644 a",                               // no NUL
      "100644",                                 // ends after the digits
      good + "1",                               // one stray byte
  };
  for (const std::string& body : cases) EXPECT_FALSE(treeParser(body)) << body;
}

TEST(TreeEntryLookup, FindsAnyEntryAndReadsNoFurther) {
  const std::string raw1(20, 'r'), raw2(20, '\0');
  // The hash of dir is 20 NUL bytes, so a lookup that goes past it must skip by count to reach the
  // later entries.
  const std::string body = treeEntry("100644", "a", raw1) + treeEntry("40000", "dir", raw2) +
                           treeEntry("100644", "my file", raw2) + treeEntry("100644", "z", raw1);
  EXPECT_EQ(findTreeEntry(body, "a"), refFromBinary(raw1));
  EXPECT_EQ(findTreeEntry(body, "dir"), refFromBinary(raw2));
  EXPECT_EQ(findTreeEntry(body, "my file"), refFromBinary(raw2));
  EXPECT_EQ(findTreeEntry(body, "z"), refFromBinary(raw1));
  // The whole name up to the NUL has to match. "my" and "file" are only parts of "my file", whose
  // space does not end the name.
  for (const char* absent : {"", "d", "di", "dirx", "file", "my", "zz"}) EXPECT_FALSE(findTreeEntry(body, absent)) << absent;
  // Damage after the entry is not read; damage before it, or in it, finds nothing.
  EXPECT_EQ(findTreeEntry(body + "1", "dir"), refFromBinary(raw2));
  EXPECT_FALSE(findTreeEntry(body.substr(0, body.size() - 1), "z"));
  // The extra bytes are a digit followed by a NUL where the space should be, so the walk stops
  // before it reaches dir.
  EXPECT_FALSE(findTreeEntry("1\0"s + body, "dir"));
  EXPECT_FALSE(findTreeEntry(treeEntry("100648", "x", raw1) + body, "dir"));  // not octal
  EXPECT_FALSE(findTreeEntry(treeEntry("100648", "a", raw1), "a"));
  EXPECT_FALSE(findTreeEntry(treeEntry("", "a", raw1), "a"));
}

// Adds the blank line before the message itself; taggerAndHeaders may be empty, and otherwise must
// end in a line feed.
std::string tagBody(const std::string& type, const std::string& taggerAndHeaders, const std::string& message) {
  return "object " + kParent1 + "\ntype " + type + "\ntag v1.0\n" + taggerAndHeaders + "\n" + message;
}

// As with commitOf, the reference is good only while the object it came from lives.
const TagInfo& tagOf(const std::optional<Object>& object) { return std::get<Tag>(*object).info; }

TEST(TagParser, ReadsEveryField) {
  const std::string tagger = "tagger T Agger <t@example.com> 1577836900 +0200\n";
  // A signature in a tag is part of its text: it stays in the message along with the CR, the NUL
  // and the closing blank line.
  std::string message = "Release\n-----BEGIN PGP SIGNATURE-----\r\n\0x\n\n"s;
  auto object = tagParser(tagBody("commit", tagger, message));
  ASSERT_TRUE(object);
  const TagInfo& info = tagOf(object);
  EXPECT_EQ(info.tagRef, refFromHex(kParent1));
  EXPECT_EQ(info.tagObjectType, ObjectType::TypeCommit);
  EXPECT_EQ(info.tagBlob, "v1.0");
  EXPECT_EQ(info.tagName, (CommitAuthor{"T Agger", "t@example.com", 1577836900, 200}));
  EXPECT_EQ(info.tagS, message);
  EXPECT_EQ(tagOf(tagParser(tagBody("blob", tagger, ""))).tagObjectType, ObjectType::TypeBlob);
  EXPECT_EQ(tagOf(tagParser(tagBody("tree", tagger, ""))).tagS, "");
  EXPECT_EQ(tagOf(tagParser(tagBody("tag", tagger, ""))).tagObjectType, ObjectType::TypeTag);
  // The name may be empty as long as the tag line itself is there.
  auto emptyName = tagParser("object " + kParent1 + "\ntype commit\ntag \n" + tagger + "\nm");
  ASSERT_TRUE(emptyName);
  EXPECT_EQ(tagOf(emptyName).tagBlob, "");
}

TEST(TagParser, OldTagsWithoutTaggerAndUnknownHeadersParse) {
  auto old = tagParser(tagBody("commit", "", "old tag\n"));
  ASSERT_TRUE(old);
  // Without a tagger line the person is the default one, so callers see an empty name and not a
  // failure.
  EXPECT_EQ(tagOf(old).tagName, CommitAuthor{});
  EXPECT_EQ(tagOf(old).tagS, "old tag\n");
  // The line " b" continues x-other; neither it nor the encoding line ends up in the message.
  auto extra = tagParser(tagBody("commit", "tagger T <t> 1 +0000\nencoding latin1\nx-other a\n b\n", "m"));
  ASSERT_TRUE(extra);
  EXPECT_EQ(tagOf(extra).tagName.authorName, "T");
  EXPECT_EQ(tagOf(extra).tagS, "m");
  // Another header may follow the tag line directly where the tagger would stand.
  EXPECT_TRUE(tagParser(tagBody("commit", "encoding latin1\n", "m")));
}

TEST(TagParser, MalformedBodiesGiveNoObject) {
  const std::string tagger = "tagger T <t> 1 +0000\n";
  // The object, type and tag lines have a fixed order, unlike the author and committer lines of a
  // commit, which may be swapped. Even with a tagger line present, the blank line after the
  // headers is required.
  const std::string cases[] = {
      "",
      "object " + kParent1 + "\ntype commit\ntag v\n" + tagger,                     // ends after the tagger
      "object " + kParent1 + "\ntype commit\ntag v\n" + tagger + "message",         // no blank line
      "object " + kParent1.substr(1) + "\ntype commit\ntag v\n" + tagger + "\n",    // 39 digits
      "object " + kParent1 + "\r\ntype commit\ntag v\n" + tagger + "\n",            // CRLF
      "object " + kParent1 + "\ntag v\ntype commit\n" + tagger + "\n",              // swapped lines
      "object " + kParent1 + "\ntype commit\ntag v",
  };
  for (const std::string& body : cases) EXPECT_FALSE(tagParser(body)) << body;
  EXPECT_TRUE(tagParser("object " + kParent1 + "\ntype commit\ntag v\ntagger T <t> 1 +0000 \n\n"))
      << "an odd tagger line is read as git reads it";
}

TEST(TagParser, BadTypeWordOrObjectTextIsAFatalError) {
  const std::string tagger = "tagger T <t> 1 +0000\n";
  // The type word is everything up to the line feed, compared exactly: a capital letter or a CR
  // left by a CRLF ending makes it unknown.
  for (const char* word : {"Commit", "", "commit\r", "delta"}) {
    EXPECT_EQ(fatalMessage([&] { tagParser(tagBody(word, tagger, "")); }), "unknown object type") << word;
  }
  std::string body = tagBody("commit", tagger, "");
  // "object " takes the first 7 bytes, so index 10 is the fourth hex digit.
  body[10] = 'x';
  EXPECT_EQ(fatalMessage([&] { tagParser(body); }), "error fromHex: not a valid hex character");
}

}  // namespace
}  // namespace kelvora::git

namespace kelvora::git {
namespace {

TEST(ParseSteps, FailingStepsConsumeNothing) {
  // The '+' has no digit after it, so signedDecimal must give up without keeping the sign it has
  // looked at.
  ParseCursor cursor("+x 12ab");
  EXPECT_FALSE(cursor.signedDecimal());
  EXPECT_FALSE(cursor.decimalNumber());
  EXPECT_FALSE(cursor.expectLiteral("+y"));
  EXPECT_FALSE(cursor.expectByte('x'));
  EXPECT_EQ(cursor.position(), 0u);
  EXPECT_TRUE(cursor.expectLiteral("+x "));
  EXPECT_EQ(cursor.decimalNumber(), 12);
  // Only the two bytes "ab" are left. A request for three fails as a whole, and the next step
  // still gets both.
  EXPECT_FALSE(cursor.takeBytes(3));
  // If the byte does not occur, the rest of the input is returned and used up; at the end of the
  // input the result is empty, not a failure.
  EXPECT_EQ(cursor.takeUntilByte('\n'), "ab");
  EXPECT_TRUE(cursor.atEnd());
  EXPECT_EQ(cursor.takeUntilByte('\n'), "");
  EXPECT_FALSE(cursor.expectLiteral("a"));
  ParseCursor wrap("4294967297 -2147483648");
  // 4294967297 is 2^32 + 1, which leaves 1. The times and zones of person lines stop at their
  // largest value instead.
  EXPECT_EQ(wrap.decimalNumber(), 1);  // 32-bit accumulation wraps
  wrap.expectByte(' ');
  // The smallest 32-bit value must come through whole, although its positive counterpart does not
  // fit in 32 signed bits.
  EXPECT_EQ(wrap.signedDecimal(), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace kelvora::git
