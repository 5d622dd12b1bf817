/*
 * Runs gitignore-style rules and paths through both the code under test and git check-ignore, and
 * fails where the two disagree. Each RuleCase goes to expectAgreement, which writes the rules into
 * a fresh repository, makes the wanted folders, then collects gitVerdicts for the whole list and
 * ourVerdict path by path. The folders must exist before either side is asked, because both look
 * at the disk to tell a folder from a file. The later tests use no repository: they pin down
 * single answers, bound the matching time, and hold the fast lookup against the general matcher.
 */
#include "query/ignore/ignore_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "support/fixture_repo.h"

namespace kelvora::query {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::runCommand;
using kelvora::testing::shellQuote;

// One rules file and the paths asked about it; paths ending in "/" are
// made as folders on disk (and asked without the "/").
struct RuleCase {
  // Whole text of the .gitignore, line ends included, so that CRLF, a missing last newline or a
  // leading byte order mark can be part of a case.
  std::string rules;
  std::vector<std::string> paths;
};

// What `git check-ignore --no-index` says of each path: true when ignored.
std::vector<bool> gitVerdicts(FixtureRepo& repo, const std::vector<std::string>& paths) {
  // Every path is closed by a NUL to suit -z, which lets names hold spaces, tabs or quotes
  // unescaped. The temporary stream below is destroyed at the end of its statement, so the list is
  // on disk before git opens it.
  std::string input;
  for (const std::string& path : paths) input += path + '\0';
  fs::path list = repo.gitDir() / "paths";
  std::ofstream(list, std::ios::binary) << input;
  // With -v and -n git reports a record for every path, matched or not, which keeps the verdicts
  // in step with the paths by position.
  std::string out = runCommand(repo.environment() + "git -C " + shellQuote(repo.dir().string()) +
                               " check-ignore --no-index -v -n -z --stdin < " + shellQuote(list.string()))
                        .out;
  // Four fields per path: source, line, pattern, path; an empty source when nothing matched.
  std::vector<std::string> fields;
  // Empty fields are kept on purpose: a path without a match gives three of them before its name,
  // and dropping them would shift every later group of four.
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\0', start);
    fields.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  std::vector<bool> verdicts;
  // A match alone is not enough, since -v also reports negated rules. For keep.log under "*.log"
  // and "!keep.log" the source is set but the pattern starts with "!", so the verdict is false.
  for (size_t i = 0; i + 3 < fields.size(); i += 4) {
    verdicts.push_back(!fields[i].empty() && !fields[i + 2].starts_with('!'));
  }
  return verdicts;
}

// Ours, as the walk asks: a path is ignored when one of its folders is, else when its own rule says so.
bool ourVerdict(const IgnoredSet& set, FixtureRepo& repo, const std::string& path) {
  // Folders are asked from the outermost inwards and the first ignored one settles it. With
  // "build/" and "!build/keep", the path build/keep is ignored through build before its own
  // negated rule is looked at.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (set.isIgnored(path.substr(0, slash), true)) return true;
  }
  // The link itself is examined, not its target, and a path that was never made counts as a file.
  return set.isIgnored(path, fs::is_directory(fs::symlink_status(repo.dir() / path)));
}

// A new repository for each case keeps the folders and rules of one from leaking into the next.
void expectAgreement(const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    FixtureRepo repo;
    repo.write(".gitignore", c.rules);
    std::vector<std::string> paths;
    for (std::string path : c.paths) {
      if (path.ends_with('/')) {
        path.pop_back();
        fs::create_directories(repo.dir() / path);
      }
      paths.push_back(path);
    }
    // Asked only after the loop has made all folders, so in a case listing both "doc" and "doc/"
    // the two entries are asked as the same folder.
    std::vector<bool> git = gitVerdicts(repo, paths);
    // Must stop here on a mismatch, since git[i] below is indexed by the position of the path.
    ASSERT_EQ(git.size(), paths.size()) << c.rules;
    IgnoredSet ours = IgnoredSet::fromText(c.rules);
    for (size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(ourVerdict(ours, repo, paths[i]), git[i]) << "rules '" << c.rules << "' path '" << paths[i] << "'";
    }
  }
}

// The rows carry no expected answers; git supplies them. The byte order mark is a separate literal
// from "bom" because a hex escape would otherwise swallow the "b" as another digit.
TEST(IgnoreRules, AgreeWithGitCheckIgnore) {
  expectAgreement({
      {"build\n", {"build", "src/build", "src/build/x.o", "Build", "builds"}},
      {"/build\n", {"build", "src/build", "build/x"}},
      {"doc/\n", {"doc", "doc/", "src/doc/", "src/doc/a"}},
      {"*.o\n", {"a.o", "src/a.o", ".x.o", "src/.cache/a.o", "a.oo", "o"}},
      {"src/*.c\n", {"src/x.c", "src/sub/x.c", "src/.x.c", "x.c", "lib/src/x.c"}},
      {"**/build\n", {"build", "a/b/build", "a/.x/build", "build/x", "a/build/y"}},
      {"foo/**\n", {"foo", "foo/x", "foo/x/y", "foo/"}},
      {"a/**/b\n", {"a/b", "a/x/b", "a/x/y/b", "a/.x/b", "ab", "a/xb"}},
      {"**\n", {"x", ".hidden", "a/b"}},
      {"*\n!*/\n!*.c\n", {"a.c", "a.h", "src/", "src/a.c", "src/a.h"}},
      {"*.log\n!keep.log\n", {"a.log", "keep.log", "src/keep.log", "src/b.log"}},
      {"build/\n!build/keep\n", {"build/", "build/keep", "build/other"}},
      {"# comment\n\\#notes\n\\!bang\n", {"# comment", "#notes", "!bang", "comment"}},
      {"trail  \ntrail2\\ \nsp\\ ace\n", {"trail", "trail  ", "trail2 ", "trail2", "sp ace"}},
      {"a\r\nb\n\n\r\nc\r", {"a", "b", "c", "a\r"}},
      {"\xEF\xBB\xBF" "bom\n", {"bom"}},
      {"[Bb]uild\n[!a]x\n", {"build", "Build", "bx", "ax", ".x"}},
      {"[a-c]?\n[]x]\n[!]]y\n", {"ab", "dz", "]", "x", "y", "zy"}},
      {"[[:digit:]][[:upper:]]\n[[:space:]]\n", {"5A", "5a", " ", "\t"}},
      {"[a\n[[:nope:]]\nok\n", {"[a", "a", "[n]", "ok"}},
      {"x/*/y\n*/z\n", {"x/a/y", "x/a/b/y", "x/y", "a/z", "z", "a/b/z"}},
      {"foo**/bar\nba**z\n", {"foo/bar", "foox/y/bar", "baz", "bax/yz", "baxz"}},
      {"a/\\**/b\n\\*\n", {"a/*/b", "a/x/b", "*", "x"}},
      {"tail\\\n", {"tail", "tail\\"}},
      {"!\n/\n!/\n   \n", {"x"}},
      {"a//b\n", {"a/b"}},
      {"src/\n!src/keep.c\n", {"src/", "src/keep.c", "src/a.c"}},
      {"\xC3\xA9*\n", {"\xC3\xA9t\xC3\xA9", "e"}},
  });
}

// A generated file of "**" and class globs, each naming its own folder, and
// rules tried only by the literal bytes they hold, in every order against
// the rules tried everywhere.
TEST(IgnoreRules, ManyGlobsAgreeWithGitCheckIgnore) {
  // Gives 3000 rules numbered 000000 to 002999. In "src/d000001x5zq1/f.c" the star takes "x", the
  // class "5" and the question mark "z", while d003000 lies one past the last rule and is named by
  // none.
  std::string generated;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "src/**/d%06d*[0-9]?q1/**\n", i);
    generated += line;
  }
  // Being later, the negated rule decides for the folder src/d000777x5zq1 itself, but its star
  // stops at a slash, so a file inside that folder is left to the generated rule.
  generated += "!src/**/d000777*\n[[:upper:]]*/**/k?y\n";
  expectAgreement({
      {generated,
       {"src/d000001x5zq1/", "src/d000001x5zq1/f.c", "src/a/b/d002999abc7.q1/g", "src/a/d000001x5zq2/f",
        "src/d000001/", "src/d000001/x", "src/a/d0000015zq1/h", "d000001x5zq1/f", "src/a/d000777x5zq1/f",
        "src/d000777x5zq1/", "src/d003000x5zq1/f", "src/a/d00000x5zq1/f", "Src/a/key", "A/b/c/kay", "a/kay"}},
      {"a*\n!abcdef*\n*f\n", {"abcdefg", "abcdef", "ax", "xabcdefg", "b/abcdefg", "b/abcdef"}},
      {"*.[ch]\n!**/keep*.c\n?\n!x*\nab*cd\nab*cd*ab\n",
       {"a.c", "src/keep1.c", "src/keep1.h", "x", "xy", "ab", "abcd", "abxcd", "abcdab", "cdab", "q/abzzcd"}},
      {"[ab][ab]xyz[0-9]\n!**/?xyz5\nfo*[!o]\n", {"abxyz1", "bbxyz5", "c/abxyz5", "xyz1", "foo", "fox", "f/fox"}},
      {"**/mid/dle/**/x\nmi*/dle/\n", {"a/mid/dle/b/x", "mid/dle/x", "mid/dle/", "mix/dle/", "mid/dlex/x"}},
  });
}

// Random rules and paths over the bytes that matter, against git.
TEST(IgnoreRules, AgreeWithGitOnRandomRules) {
  // Whole classes are single tokens so that they turn up intact, while the lone brackets and the
  // backslash produce unclosed classes and dangling escapes.
  const std::vector<std::string> tokens = {"a", "b", "*", "**", "?", "[ab]", "[!a]", "[a-b]", "[[:alpha:]]", "/",
                                           "\\*", "!", " ", ".", "-", "[", "]", "\\"};
  const std::string pathBytes = "ab.*?-";
  // A fixed seed repeats the same rules and paths on each run, so a failure can be reproduced.
  std::mt19937 random(21);
  std::vector<RuleCase> cases;
  for (int round = 0; round < 40; ++round) {
    RuleCase c;
    for (int line = 0; line < 6; ++line) {
      for (int n = 1 + random() % 5; n > 0; --n) c.rules += tokens[random() % tokens.size()];
      c.rules += '\n';
    }
    std::set<std::string> paths;
    for (int k = 0; k < 24; ++k) {
      std::string path;
      for (int depth = 1 + random() % 3; depth > 0; --depth) {
        std::string name;
        for (int n = 1 + random() % 3; n > 0; --n) name += pathBytes[random() % pathBytes.size()];
        if (name == "." || name == "..") name = "c";
        path += (path.empty() ? "" : "/") + name;
      }
      paths.insert(random() % 4 == 0 ? path + "/" : path);
    }
    // A path asked as a file must not be a folder another path made.
    for (const std::string& p : std::set<std::string>(paths)) {
      // The loop runs over a copy because it erases from the set. For "a/b/" the slashes at 1 and
      // 3 remove "a" and "a/b", but an entry "a/" stays, as it is itself asked as a folder.
      for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        paths.erase(p.substr(0, slash));
      }
    }
    c.paths.assign(paths.begin(), paths.end());
    cases.push_back(std::move(c));
  }
  expectAgreement(cases);
}

// decide has three answers: true for ignored, false for taken back by a negated rule, and no value
// when no rule matches. For x/keep.o the first three rules say true, false, true, and the last of
// them counts.
TEST(IgnoreRules, LastMatchingRuleDecides) {
  IgnoredSet set = IgnoredSet::fromText("*.o\n!keep.o\nkeep.o\n!src/keep.o\nout/\n");
  EXPECT_EQ(set.decide("a.o", false), std::optional<bool>(true));
  EXPECT_EQ(set.decide("x/keep.o", false), std::optional<bool>(true));
  EXPECT_EQ(set.decide("src/keep.o", false), std::optional<bool>(false));
  EXPECT_EQ(set.decide("a.c", false), std::nullopt);
  // A rule ending in a slash applies to folders only, so the same name gets no answer as a file
  // and true as a folder.
  EXPECT_EQ(set.decide("out", false), std::nullopt);
  EXPECT_EQ(set.decide("out", true), std::optional<bool>(true));
  EXPECT_TRUE(IgnoredSet().empty());
  EXPECT_EQ(IgnoredSet().decide("x", false), std::nullopt);
}

// The default action of SIGALRM ends the process, so a runaway match fails within a minute. The
// closing alarm(0) cancels it for the tests that follow.
TEST(IgnoreRules, StarsDoNotBacktrackExponentially) {
  ::alarm(60);
  // Without a "b" in the name every way of splitting it among the stars fails, which is the costly
  // case for a matcher that tries them all.
  std::string name(20000, 'a');
  IgnoredSet set = IgnoredSet::fromText("*a*a*a*a*a*a*a*a*a*a*b\nx/**/**/a*a*a*a*a*a*b\n");
  EXPECT_FALSE(set.isIgnored(name));
  EXPECT_FALSE(set.isIgnored("x/" + name));
  EXPECT_TRUE(set.isIgnored(name + "b"));
  EXPECT_TRUE(set.isIgnored("x/" + name + "b"));
  ::alarm(0);
}

// A set keeps its globs in one compact form: the byte sets of each glob stay
// its own, whatever came before, and every byte is a literal the form tells
// from its item markers.
TEST(IgnoreRules, GeneralGlobsKeepTheirOwnItems) {
  // The three rules use different byte sets, so a mix-up would show: "d.y" needs the sets of the
  // second rule, and "a7q" fails the first two and is taken back by the third.
  IgnoredSet set = IgnoredSet::fromText("[ab]*[[:digit:]]\n[!c]?[x-z]\n!*[q]\n");
  EXPECT_TRUE(set.isIgnored("a7"));
  EXPECT_TRUE(set.isIgnored("b-x"));
  EXPECT_TRUE(set.isIgnored("d.y"));
  EXPECT_FALSE(set.isIgnored("c.y"));
  EXPECT_FALSE(set.isIgnored("bq"));
  EXPECT_EQ(set.decide("a7q", false), std::optional<bool>(false));
  EXPECT_EQ(set.decide("cx", false), std::nullopt);

  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, giving a pattern of four bytes. Against two NULs, "?"
  // takes the first and the literal the second, leaving nothing for the closing NUL.
  IgnorePattern zero = compileIgnorePattern("?\0*\0"s);
  EXPECT_TRUE(patternMatches(zero, "a\0bc\0"s));
  EXPECT_FALSE(patternMatches(zero, "a\0bc"s));
  EXPECT_FALSE(patternMatches(zero, "\0\0"s));
}

// The hashed forms (whole paths, names, "*suffix") answer as the general matcher does.
TEST(IgnoreRules, FastPathsAgreeWithTheGeneralMatcher) {
  const std::string ruleBytes = "ab./*?!\\";
  const std::string pathBytes = "ab./";
  std::mt19937 random(42);
  // The length runs from 0 to maxLength, so empty rules and empty paths are drawn too.
  auto draw = [&](const std::string& alphabet, size_t maxLength) {
    std::string out(random() % (maxLength + 1), ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
  };
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string line = draw(ruleBytes, 6);
    // One round in three is a star with a literal ending, one a literal with an optional "!" and
    // slashes, and the rest stay fully random.
    if (round % 3 == 0) line = "*" + draw("ab.", 3);
    if (round % 3 == 1) line = draw("!", 1) + draw("ab/", 4) + draw("/", 1);
    std::optional<IgnoreRule> rule = parseIgnoreLine(line);
    for (int i = 0; i < 20; ++i) {
      std::string path = draw(pathBytes, 7);
      bool isFolder = random() % 2;
      // Stays without a value when the line holds no rule or the rule does not match, and
      // lineDecides must return the same.
      std::optional<bool> expected;
      if (rule && ruleMatches(*rule, path, isFolder)) expected = !rule->negative;
      ASSERT_EQ(IgnoredSet::lineDecides(line, path, isFolder), expected) << "rule '" << line << "' path '" << path << "'";
      ++checked;
    }
  }
  // 4000 rounds of 20 paths each; this counts comparisons, not matches.
  EXPECT_EQ(checked, 80000);
}

}  // namespace
}  // namespace kelvora::query
