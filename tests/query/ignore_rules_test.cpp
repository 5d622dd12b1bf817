/*
 * Pins down a rule syntax that departs from git's: a table gives the expected answer for one rule
 * and one path at a time, and further tests cover line ends, loading from disk and matching time.
 * Two cross-checks follow, one holding ruleMatches against the compiled general matcher, the other
 * holding a whole set against git on rules both read alike. isIgnored judges just the path it is
 * given, so "build" does not cover build/x, and the comparison with git has to ask about the
 * leading folders itself.
 */
#include "query/ignore_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
using kelvora::testing::TempDir;

// Each case gets a set of its own, so the answer comes from its single rule.
struct Case {
  std::string rule;
  std::string path;
  bool ignored;
};

// The rules as this system reads them, which differ from git's in places.
TEST(IgnoreRules, RuleSyntax) {
  // In these rows a backslash separates folders instead of escaping: src\gen matches src/gen, and
  // \#notes fails on "#notes" just as /build fails on "build".
  const std::string bs = "\\";
  // Some rows are easy to misread. "[!-#]" is a range from "!" to "#", so it holds the double
  // quote but not "-", whereas "[!-]" negates a lone "-". A number range goes by value, so
  // log<10-20>.txt takes 15 but neither 9 nor 21. "*.o" reaches src/.x.o but not .x.o, as a
  // leading dot is protected only at the start of the path. "?" fails on "é" because that letter
  // takes two bytes in UTF-8.
  const Case cases[] = {
      {"build", "build", true},          {"build", "src/build", false},   {"build", "build/x", false},
      {"build", "Build", false},         {"/build", "build", false},      {bs + "#notes", "#notes", false},
      {"doc/", "doc", false},            {"*.o", "a.o", true},            {"*.o", "src/a.o", true},
      {"*.o", "src/.x.o", true},         {"*.o", "src/.cache/a.o", true}, {"*.o", ".x.o", false},
      {"*.o", ".cache/a.o", false},      {"**/build", "build", true},     {"**/build", "a/b/build", true},
      {"**/build", "a/.x/build", true},  {"**/build", ".x/build", false}, {"**/build", "build/x", false},
      {"*", "src/.hidden", true},        {"*", ".hidden", false},         {"**", ".git", false},
      {"**", "x", true},                 {"src/*.c", "src/x.c", true},    {"src/*.c", "src/sub/x.c", false},
      {"src/*.c", "src/.x.c", false},    {"foo/**", "foo/x", true},       {"foo/**", "foo/x/y", false},
      {"foo/**", "foo", false},          {"a/**/b", "a/b", true},         {"a/**/b", "a/x/b", true},
      {"a/**/b", "a/y/.x/b", true},      {"a/**/b", "a/.x/b", false},     {"*/x", "a/x", true},
      {"*/x", "a/b/x", true},            {"*/x", "x", false},             {"# notes", "# notes", true},
      {"!keep.txt", "!keep.txt", true},  {"build ", "build ", true},      {"build ", "build", false},
      {"src" + bs + "gen", "src/gen", true}, {"a//b", "a/b", false},      {"./build", "build", true},
      {"src/./x", "src/x", true},        {".DS_Store", ".DS_Store", true}, {".DS_Store", "a/.DS_Store", false},
      {"[Bb]uild", "build", true},       {"[Bb]uild", "Build", true},     {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},            {"[!a]x", ".x", false},          {"[]", "[]", true},
      {"[[:digit:]x]", "5", true},       {"[[:digit:]x]", "x", true},     {"[[:digit:]x]", "y", false},
      {"[!-#]", "!", true},              {"[!-#]", "#", true},            {"[!-#]", "\"", true},
      {"[!-#]", "-", false},             {"[!-]", "a", true},             {"[!-]", "-", false},
      {"[a-]", "-", true},               {"[[:nope:]]", "[n]", true}, {"[a/b]x", "a/x", false},
      {"log<10-20>.txt", "log15.txt", true}, {"log<10-20>.txt", "log015.txt", true},
      {"log<10-20>.txt", "log9.txt", false}, {"log<10-20>.txt", "log21.txt", false},
      {"log<1-5>", "log3", true},        {"log<1-5>", "log03", false},    {"log<1-5>", "log12", false},
      {"ver<5-5>", "ver5", true},        {"ver<5-5>", "ver05", false},    {"<html>", "<html>", true},
      {"v<->.<->", "v10.2", true},       {"v<100->x", "v1234x", true},    {"v<-9>9", "v99", true},
      {"?", "a", true},                  {"?", ".", false},               {"?", "ab", false},
      {"\n", "", true},                    {"é*", "été", true},             {"?", "é", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IgnoredSet::fromText(c.rule).isIgnored(c.path), c.ignored) << "rule '" << c.rule << "' path '" << c.path << "'";
  }
}

TEST(IgnoreRules, FileLinesAndLoading) {
  EXPECT_FALSE(IgnoredSet().isIgnored("x"));
  // A carriage return is dropped only in front of a newline. The one inside "c\rd" belongs to the
  // rule, so that line is one rule and "c" alone is not ignored.
  IgnoredSet crlf = IgnoredSet::fromText("a\r\nb\r\n\r\nc\rd\n");
  EXPECT_TRUE(crlf.isIgnored("a"));
  EXPECT_TRUE(crlf.isIgnored("b"));
  EXPECT_TRUE(crlf.isIgnored("c\rd"));
  EXPECT_FALSE(crlf.isIgnored("c"));

  TempDir dir;
  // The temporary stream closes at the end of the statement, so the rules are written out before
  // they are loaded. The second rule checks that bytes beyond ASCII come through the file
  // unchanged.
  std::ofstream(dir.path() / "rules") << "*.o\n\xC3\xA9t\xC3\xA9\n";
  IgnoredSet loaded = loadIgnoreFile((dir.path() / "rules").string());
  EXPECT_TRUE(loaded.isIgnored("x/y.o"));
  EXPECT_TRUE(loaded.isIgnored("\xC3\xA9t\xC3\xA9"));
  // A file that does not exist gives a set that ignores nothing, not an error.
  EXPECT_FALSE(loadIgnoreFile((dir.path() / "missing").string()).isIgnored("x.o"));

  ::alarm(60);  // a blocking open kills the test instead of stalling the run
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // The empty path is the telling question here: the "\n" row of the table shows that an empty
  // rule line matches it, so false means that not even an empty rule came out of the fifo.
  EXPECT_FALSE(loadIgnoreFile((dir.path() / "fifo").string()).isIgnored(""));
  fs::create_symlink(dir.path() / "rules", dir.path() / "link");
  // The link points at rules that do ignore x.o when loaded directly, so false shows that links
  // are not followed.
  EXPECT_FALSE(loadIgnoreFile((dir.path() / "link").string()).isIgnored("x.o"));
  fs::create_directory(dir.path() / "folder");
  EXPECT_FALSE(loadIgnoreFile((dir.path() / "folder").string()).isIgnored(""));
  ::alarm(0);
}

// The alarm turns an endless match into a killed process, and alarm(0) lifts it before the next
// test.
TEST(IgnoreRules, StarsDoNotBacktrackExponentially) {
  ::alarm(60);
  std::string name(20000, 'a');
  IgnoredSet set = IgnoredSet::fromText("*a*a*a*a*a*a*a*a*a*a*b\nx/**/**/a*a*a*a*a*a*b\n");
  EXPECT_FALSE(set.isIgnored(name));
  EXPECT_FALSE(set.isIgnored("x/" + name));
  EXPECT_TRUE(set.isIgnored(name + "b"));
  ::alarm(0);
}

// The hashed forms (literal rules, "**/name", "*.ext") answer as the general matcher does.
TEST(IgnoreRules, FastPathsAgreeWithTheGeneralMatcher) {
  // The dot is listed twice to be drawn twice as often as any other byte, since names starting
  // with a dot are a special case of the matching. The path bytes do the same.
  const std::string ruleBytes = "ab./\\*?.";
  const std::string pathBytes = "ab./\\.";
  std::mt19937 random(42);
  auto draw = [&](const std::string& alphabet, size_t maxLength) {
    std::string out(random() % (maxLength + 1), ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
  };
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string rule = draw(ruleBytes, 6);
    // Two rounds in three are bent towards the hashed forms, which purely random text would seldom
    // hit; the third keeps its random rule.
    if (round % 3 == 0) rule = "*" + draw("ab.", 3);
    if (round % 3 == 1) rule = "**/" + draw("ab.", 3);
    std::string text = rule.starts_with('*') && !rule.starts_with("**/") ? "**/" + rule : rule;
    IgnorePattern general = compileIgnorePattern(text);
    for (int i = 0; i < 20; ++i) {
      std::string path = draw(pathBytes, 7);
      ASSERT_EQ(IgnoredSet::ruleMatches(rule, path), patternMatches(general, path))
          << "rule '" << rule << "' path '" << path << "'";
      ++checked;
    }
  }
  // 4000 rules with 20 paths each, showing that no round was skipped.
  EXPECT_EQ(checked, 80000);
}

// Where the two syntaxes agree, git decides: ours ignores a path when it or
// one of its leading folders is ignored.
TEST(IgnoreRules, AgreesWithGitCheckIgnore) {
  FixtureRepo repo;
  // None of these rules ends in a slash or starts with "!", so neither folder-only rules nor
  // negation can bring out a difference between the two syntaxes.
  const std::string rules = "*.o\n**/build\nsrc/*.c\na/**/b\ndoc/x.txt\n*.[ch]~\nlib/gen\n";
  repo.write(".gitignore", rules);
  const std::vector<std::string> paths = {
      "a.o",     "src/a.o",  "src/deep/x.o", "build",     "src/build",   "src/build/x", "builds",   "src/x.c",
      "src/x.h", "src/s/x.c", "a/b",         "a/x/y/b",   "a/x/b/c",     "ab",          "doc/x.txt", "doc/y.txt",
      "x.c~",    "d/x.h~",    "x.c",         "lib/gen",   "lib/gen/z.y", "lib/general", "src/a.oo", "o",
  };
  std::string input;
  for (const std::string& path : paths) input += path + '\0';
  std::ofstream(repo.dir() / "paths") << input;
  // Pointing core.excludesFile at /dev/null keeps the ignore rules of the user running the test
  // out of the answer.
  std::string out = runCommand(repo.environment() + "git -C " + shellQuote(repo.dir().string()) +
                               " -c core.excludesFile=/dev/null check-ignore --no-index -z --stdin < " +
                               shellQuote((repo.dir() / "paths").string()))
                        .out;
  // Without -v git prints just the ignored paths, so a path absent from this set counts as not
  // ignored.
  std::set<std::string> gitIgnored;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\0', start);
    gitIgnored.insert(out.substr(start, end - start));
    start = end + 1;
  }
  IgnoredSet ours = IgnoredSet::fromText(rules);
  for (const std::string& path : paths) {
    bool ignored = false;
    for (size_t slash = 0; !ignored && slash != std::string::npos; slash = path.find('/', slash + 1)) {
      ignored = ours.isIgnored(path.substr(0, slash == 0 ? path.find('/') : slash));
    }
    ignored = ignored || ours.isIgnored(path);
    EXPECT_EQ(ignored, gitIgnored.contains(path)) << path;
  }
  // Guards against a git run that printed nothing, since rules such as "*.o" must match some of
  // the paths.
  EXPECT_FALSE(gitIgnored.empty());
}

}  // namespace
}  // namespace kelvora::query
