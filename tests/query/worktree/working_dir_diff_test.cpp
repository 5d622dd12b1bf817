#include "query/worktree/working_dir_diff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "query/core/commit_queries.h"
#include "query/paths/working_file.h"
#include "support/fatal_message.h"
#include "support/fixture_repo.h"
#include "text/fatal_error.h"

namespace kelvora::query {
namespace {

namespace fs = std::filesystem;
using kelvora::testing::FixtureRepo;
using kelvora::testing::TempDir;
using kelvora::testing::shellQuote;
using Lines = std::vector<std::string>;
using Variant = CommitTreeDiff::Variant;

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The changes as `git status --porcelain=v1` letters them.
Lines porcelainOf(const CommitDetail& detail) {
  Lines lines;
  for (const CommitTreeDiff& change : detail.detailChanges) {
    std::string code = change.variant == Variant::AddElement   ? "??"
                       : change.variant == Variant::DelElement ? " D"
                                                               : " M";
    lines.push_back(code + " " + change.name.substr(1));
  }
  return sorted(lines);
}

// git's own view with every untracked file, other repositories ("?? dir/") dropped and type changes read as
// modifications.
Lines gitStatus(FixtureRepo& repo) {
  std::string out = repo.git("status --porcelain=v1 -z --no-renames --untracked-files=all");
  Lines lines;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\0', start);
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("??") && line.ends_with('/')) continue;
    if (line.starts_with(" T")) line[1] = 'M';
    lines.push_back(line);
  }
  return sorted(lines);
}

CommitDetail diffAgainstHead(git::Git& git, FixtureRepo& repo, const IgnoreRules& rules = {}, unsigned threads = 0) {
  git::Ref head = git::refFromHexString(kelvora::testing::trimmed(repo.git("rev-parse HEAD")));
  Result<CommitDetail> detail = workingDirDiff(git, repo.dir().string(), rules, 3, head, WorkingDirOptions{threads});
  if (!detail) throw std::runtime_error(detail.error());
  return std::move(*detail);
}

CommitDetail diffAgainstHead(FixtureRepo& repo, const IgnoreRules& rules = {}, const std::string& gitDir = "") {
  git::Git git(gitDir.empty() ? repo.gitDir().string() : gitDir);
  return diffAgainstHead(git, repo, rules);
}

// The ignore files git reads in the fixture's environment (HOME is the working copy, no user config).
IgnoreRules rulesOf(FixtureRepo& repo) {
  ::unsetenv("XDG_CONFIG_HOME");
  return IgnoreRules(repo.dir().string(), repo.gitDir().string(), UserGitFiles{repo.dir().string(), "", "/dev/null"});
}

// One working copy with every ordinary kind of change, against git status.
TEST(WorkingDirDiff, ChangesMatchGitStatus) {
  FixtureRepo repo;
  repo.write(".gitignore", "*.jar\n*.log\n**/build\ntmp\n");
  repo.write("a.txt", "one\ntwo\nthree\n");
  repo.write("b.txt", "bee\n");
  repo.write("src/main.c", "int main() {}\n");
  repo.write("src/util/x.h", "#pragma once\n");
  repo.write("docs/readme.md", "read me\n");
  repo.write("docs/deep/more.md", "more\n");
  repo.write("lib/a", "a\n");
  repo.write("Zed", "upper case sorts first\n");
  repo.write("bin.dat", std::string("\0\1\2", 3));
  repo.write("build/keep.txt", "tracked under an ignored folder\n");
  repo.write("gradle/wrapper.jar", "tracked under an ignored name\n");
  fs::create_symlink("a.txt", repo.dir() / "link");
  repo.git("add -f build/keep.txt gradle/wrapper.jar");
  repo.commit("base");

  repo.write("a.txt", "one\n2\nthree\n");
  repo.remove("src/util/x.h");
  repo.remove("docs");
  repo.write("src/new.c", "new\n");
  repo.write("newdir/f", "untracked folder\n");
  repo.write("x.log", "ignored\n");
  repo.write("src/y.log", "ignored at depth\n");
  repo.write("build/new.txt", "untracked in an ignored tracked folder\n");
  repo.write("tmp", "ignored at the top\n");
  repo.remove("src/main.c");
  repo.write("src/main.c/inner", "a file became a folder\n");
  repo.remove("lib");
  repo.write("lib", "a folder became a file\n");
  repo.write("\xC3\xA9.txt", "new accented name\n");
  repo.write("bin.dat", std::string("\0\1\3", 3));
  repo.write("Zed", "changed\n");
  fs::remove(repo.dir() / "link");
  fs::create_symlink("b.txt", repo.dir() / "link");
  fs::create_symlink("nowhere", repo.dir() / "newlink");

  CommitDetail detail = diffAgainstHead(repo, rulesOf(repo));
  EXPECT_EQ(porcelainOf(detail), gitStatus(repo));
  EXPECT_FALSE(porcelainOf(detail).empty());
  // One thread or several: the same changes in the same order.
  for (unsigned threads : {1u, 3u}) {
    git::Git git(repo.gitDir().string());
    EXPECT_TRUE(diffAgainstHead(git, repo, rulesOf(repo), threads).detailChanges == detail.detailChanges)
        << threads << " threads";
  }
  // Changes come in name order (byte order: "Zed" before "a.txt").
  EXPECT_EQ(detail.detailChanges.front().name, "/Zed");
  for (const CommitTreeDiff& change : detail.detailChanges) {
    if (change.name == "/a.txt") {
      ASSERT_EQ(change.variant, Variant::ModifyElement);
      EXPECT_FALSE(change.diff.empty());
    }
    if (change.name == "/bin.dat") {
      EXPECT_EQ(change.variant, Variant::ModifyBinaryElement);
    }
    if (change.variant == Variant::AddElement) {
      EXPECT_EQ(change.ref, nullRef());
    }
  }
}

// Every ignore file git reads, with git's precedence, and new folders' files one row each.
TEST(WorkingDirDiff, IgnoreFilesAndNewFoldersAsGitSeesThem) {
  FixtureRepo repo;
  repo.write(".gitignore", "*.o\nbuild/\n!build/keep\n/top-only\nlogs\n*.tmp\n");
  repo.write("src/.gitignore", "gen/\n!*.o\n");
  repo.write("src/deep/.gitignore", "!x.tmp\n");
  repo.write("docs/examples/.gitignore", "simple\n");
  repo.write("src/main.c", "int main;\n");
  repo.write("src/deep/d.c", "d\n");
  repo.write("docs/examples/simple.c", "s\n");
  repo.write("tracked.o", "tracked under an ignore rule\n");
  repo.git("add -f tracked.o");
  repo.commit("base");
  repo.write(".git/info/exclude", "*.info\n");
  repo.write(".config/git/ignore", "*.global\n!keep.info\n.config\n");

  repo.write("tracked.o", "changed\n");
  repo.write("a.o", "ignored at the root\n");
  repo.write("src/x.o", "re-included by the deeper file\n");
  repo.write("src/gen/g.c", "ignored folder of the deeper file\n");
  repo.write("src/deep/x.tmp", "re-included two levels down\n");
  repo.write("src/deep/y.tmp", "still ignored\n");
  repo.write("src/logs/today", "a name rule at any depth\n");
  repo.write("src/top-only", "an anchored rule holds at its own level only\n");
  repo.write("top-only", "ignored\n");
  repo.write("docs/examples/simple", "ignored by a nested file\n");
  repo.write("docs/examples/other", "listed\n");
  repo.write("build/keep", "nothing below an ignored folder comes back\n");
  repo.write("build/out/a.bin", "never looked at\n");
  repo.write("keep.info", "info/exclude wins over the global file\n");
  repo.write("x.global", "ignored by the global file\n");
  repo.write("newdir/new.c", "new\n");
  repo.write("newdir/sub/deeper.c", "deeper\n");
  repo.write("newdir/.gitignore", "*.skip\n");
  repo.write("newdir/a.skip", "ignored by an untracked folder's own file\n");
  repo.write("nested/file", "another repository\n");
  repo.git("init -q nested");
  ASSERT_EQ(::mkfifo((repo.dir() / "newdir" / "fifo").c_str(), 0600), 0);

  IgnoreRules rules = rulesOf(repo);
  Lines ours = porcelainOf(diffAgainstHead(repo, rules));
  EXPECT_EQ(ours, gitStatus(repo));
  EXPECT_EQ(ours, (Lines{" M tracked.o", "?? docs/examples/other", "?? newdir/.gitignore",
                         "?? newdir/new.c", "?? newdir/sub/deeper.c", "?? src/deep/x.tmp", "?? src/top-only",
                         "?? src/x.o"}));

  // A global file named by core.excludesFile (relative to the working copy) replaces the default one.
  repo.write("my-ignores", "*.c\n");
  repo.git("config core.excludesFile my-ignores");
  Lines named = porcelainOf(diffAgainstHead(repo, rules));
  EXPECT_EQ(named, gitStatus(repo));
  EXPECT_NE(std::find(named.begin(), named.end(), "?? x.global"), named.end());
  EXPECT_EQ(std::find(named.begin(), named.end(), "?? newdir/new.c"), named.end());
}

// The server keeps its rules for hours: an edited or new ignore file applies to the next look.
TEST(WorkingDirDiff, EditedIgnoreFilesApplyToTheNextLook) {
  FixtureRepo repo;
  repo.write("src/a.c", "a\n");
  repo.commit("base");
  repo.write("src/new.log", "log\n");
  repo.write("src/gen/x.c", "generated\n");
  repo.write("top.log", "log\n");
  git::Git git(repo.gitDir().string());
  IgnoreRules rules = rulesOf(repo);
  auto look = [&] {
    Lines ours = porcelainOf(diffAgainstHead(git, repo, rules));
    EXPECT_EQ(ours, gitStatus(repo));
    return ours;
  };
  EXPECT_EQ(look(), (Lines{"?? src/gen/x.c", "?? src/new.log", "?? top.log"}));
  repo.write("src/.gitignore", "*.log\n");
  EXPECT_EQ(look(), (Lines{"?? src/.gitignore", "?? src/gen/x.c", "?? top.log"}));
  repo.write("src/.gitignore", "*.log\ngen/\n");
  EXPECT_EQ(look(), (Lines{"?? src/.gitignore", "?? top.log"}));
  repo.write(".git/info/exclude", "*.log\n");
  EXPECT_EQ(look(), (Lines{"?? src/.gitignore"}));
  repo.remove("src/.gitignore");
  EXPECT_EQ(look(), (Lines{"?? src/gen/x.c"}));
  repo.write("my-ignores", "gen\n");
  repo.git("config core.excludesFile my-ignores");
  EXPECT_EQ(look(), (Lines{"?? my-ignores"}));

  // Files older than a time stamp's granule are kept between looks; an edit still shows at once.
  repo.write("src/.gitignore", "x\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_EQ(look(), (Lines{"?? my-ignores", "?? src/.gitignore"}));
  EXPECT_EQ(look(), (Lines{"?? my-ignores", "?? src/.gitignore"}));
  repo.write("src/.gitignore", "*.c\n");
  repo.write("my-ignores", "*.txt\n");
  repo.write(".git/info/exclude", "my-ignores\n");
  EXPECT_EQ(look(), (Lines{"?? src/.gitignore", "?? src/new.log", "?? top.log"}));
}

// git (2.41 on) skips a pattern file over 100 MiB with a warning, so the
// older git here is no oracle; a sparse file stands in, never read.
TEST(WorkingDirDiff, AnIgnoreFileOverGitsLimitIsSkippedWithAWarning) {
  constexpr std::uintmax_t kGitLimit = std::uintmax_t{100} << 20;
  FixtureRepo repo;
  repo.write("a", "a\n");
  repo.commit("base");
  repo.write("x.log", "log\n");
  repo.write("sub/y.log", "log\n");
  repo.write(".gitignore", "*.log\n");
  fs::resize_file(repo.dir() / ".gitignore", kGitLimit + 1);
  repo.write("sub/.gitignore", "*.log\n");
  IgnoreRules rules = rulesOf(repo);
  ::testing::internal::CaptureStdout();
  Lines ours = porcelainOf(diffAgainstHead(repo, rules));
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ours, (Lines{"?? .gitignore", "?? sub/.gitignore", "?? x.log"}));
  EXPECT_NE(log.find("[Warning] ignoring excessively large pattern file: .gitignore (104857601 bytes)"),
            std::string::npos)
      << log;
}

// A pattern file that exists but cannot be read fails the look: its rules
// are not silently dropped (a read error of /proc/self/mem stands in for a disk's).
TEST(WorkingDirDiff, AnIgnoreFileThatFailsToReadFailsTheLook) {
  FixtureRepo repo;
  repo.write("a", "a\n");
  repo.commit("base");
  repo.git("config core.excludesFile /proc/self/mem");
  IgnoreRules rules = rulesOf(repo);
  EXPECT_NE(kelvora::testing::fatalMessage([&] { diffAgainstHead(repo, rules); }).find("/proc/self/mem"),
            std::string::npos);
}

// A symlinked ignore file is not followed, as git does not follow one in the working copy.
TEST(WorkingDirDiff, SymlinkedIgnoreFileHoldsNoRules) {
  FixtureRepo repo;
  repo.write("a", "a\n");
  repo.commit("base");
  repo.write("rules.txt", "*.log\n");
  fs::create_symlink("rules.txt", repo.dir() / ".gitignore");
  repo.write("x.log", "log\n");
  Lines ours = porcelainOf(diffAgainstHead(repo, rulesOf(repo)));
  EXPECT_NE(std::find(ours.begin(), ours.end(), "?? x.log"), ours.end());
}

// The repository-wide files are followed through symlinks as git follows them (a dotfile manager
// links them); what a link ends at must be a regular file, else it holds no rules and never blocks.
TEST(WorkingDirDiff, SymlinkedExcludeConfigAndGlobalFilesAreFollowed) {
  FixtureRepo repo;
  repo.write("a", "a\n");
  repo.commit("base");
  TempDir dotfiles;
  const fs::path links = dotfiles.path() / "links";
  fs::create_directories(links);
  std::ofstream(dotfiles.path() / "ignore") << "*.global\n";
  std::ofstream(dotfiles.path() / "exclude") << "*.info\n";
  fs::create_symlink(dotfiles.path() / "ignore", links / "ignore");
  repo.git("config core.excludesFile " + shellQuote((links / "ignore").string()));
  fs::rename(repo.gitDir() / "config", dotfiles.path() / "config");
  fs::create_symlink(dotfiles.path() / "config", repo.gitDir() / "config");
  fs::remove(repo.gitDir() / "info" / "exclude");
  fs::create_symlink(dotfiles.path() / "exclude", repo.gitDir() / "info" / "exclude");
  for (std::string name : {"x.global", "y.info", "z.c"}) repo.write(name, "new\n");
  IgnoreRules rules = rulesOf(repo);
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, rules)), gitStatus(repo));
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, rules)), Lines{"?? z.c"});
  // A link that ends at a FIFO: no rules, and the look does not wait for a writer.
  fs::remove(links / "ignore");
  ASSERT_EQ(::mkfifo((dotfiles.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dotfiles.path() / "fifo", links / "ignore");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, rules)), (Lines{"?? x.global", "?? z.c"}));
}

TEST(WorkingDirDiff, RecordFieldsAndErrors) {
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  std::string head = repo.commit("base");
  git::Git git(repo.gitDir().string());
  std::string root = repo.dir().string();

  long long before = std::time(nullptr);
  Result<CommitDetail> same = workingDirDiff(git, root, {}, 3, git::refFromHexString(head));
  ASSERT_FALSE(same.isError());
  EXPECT_EQ(same->detailMessage, "Working directory");
  ASSERT_EQ(same->detailParents.size(), 1u);
  EXPECT_EQ(git::refToHexString(same->detailParents[0].overviewRef), head);
  EXPECT_EQ(same->detailRef, nullRef());
  EXPECT_GE(same->detailTimestamp, before);
  EXPECT_LE(same->detailTimestamp, std::time(nullptr));
  EXPECT_EQ(same->detailTimezone, 0);
  EXPECT_EQ(same->detailAuthor, "");
  EXPECT_TRUE(same->detailChanges.empty());

  std::string blob = kelvora::testing::trimmed(repo.git("rev-parse HEAD:a.txt"));
  for (const std::string& bad : {blob, std::string(40, '1')}) {
    Result<CommitDetail> answer = workingDirDiff(git, root, {}, 3, git::refFromHexString(bad));
    ASSERT_TRUE(answer.isError());
    EXPECT_EQ(answer.error(), "Invalid parent: " + bad);
  }
  Result<CommitDetail> unresolved = revisionVsWorkingDir(git, root, {}, 3, head + "~5");
  ASSERT_TRUE(unresolved.isError());
  EXPECT_TRUE(unresolved.error().starts_with("Can't resolve revision: ")) << unresolved.error();

  // An annotated tag opens like the commit it tags.
  repo.git("tag -a v1 -m tagged");
  Result<CommitDetail> tagged = revisionVsWorkingDir(git, root, {}, 3, "v1");
  ASSERT_FALSE(tagged.isError()) << tagged.error();
  EXPECT_EQ(git::refToHexString(tagged->detailParents[0].overviewRef), head);

  // A missing tree.
  std::string tree = kelvora::testing::trimmed(repo.git("rev-parse HEAD^{tree}"));
  fs::remove(repo.gitDir() / "objects" / tree.substr(0, 2) / tree.substr(2));
  git::Git broken(repo.gitDir().string());
  EXPECT_EQ(kelvora::testing::fatalMessage([&] { workingDirDiff(broken, root, {}, 3, git::refFromHexString(head)); }),
            "tree " + tree + " is not in this repository (partial clone?)");
}

// Differences git reports and the line diff does not.
TEST(WorkingDirDiff, ContentRules) {
  FixtureRepo repo;
  std::string binaryAt8191(8191, 'x'), binaryAt8192(8192, 'x');
  binaryAt8191 += '\0';
  binaryAt8192 += '\0';
  // Past the size that is hashed a chunk at a time.
  std::string streamed;
  while (streamed.size() <= kStreamedHashSize) streamed += "a line of a large file\n";
  std::string sameSize = streamed;
  sameSize[sameSize.size() / 2] = 'X';
  struct Case {
    std::string name, committed, working;
    Variant expected;  // NeutralElement: not in the change list
  } cases[] = {
      {"crlf", "a\nb\n", "a\r\nb\r\n", Variant::NeutralElement},
      {"final-newline", "a\nb\n", "a\nb", Variant::NeutralElement},
      {"emptied", "a\nb\n", "", Variant::ModifyElement},
      {"zero-at-8191", "text\n", binaryAt8191, Variant::ModifyBinaryElement},
      {"zero-at-8192", "text\n", binaryAt8192, Variant::ModifyElement},
      {"binary-to-text", std::string("\0\0", 2), "text\n", Variant::ModifyBinaryElement},  // either side, as git
      {"empty-both", "", "", Variant::NeutralElement},
      {"streamed-unchanged", streamed, streamed, Variant::NeutralElement},
      {"streamed-grown", streamed, streamed + "one more\n", Variant::ModifyElement},
      {"streamed-same-size", streamed, sameSize, Variant::ModifyElement},
  };
  for (const Case& c : cases) repo.write(c.name, c.committed);
  repo.commit("base");
  for (const Case& c : cases) repo.write(c.name, c.working);
  CommitDetail detail = diffAgainstHead(repo);
  for (const Case& c : cases) {
    auto found = std::find_if(detail.detailChanges.begin(), detail.detailChanges.end(),
                              [&](const CommitTreeDiff& change) { return change.name == "/" + c.name; });
    Variant got = found == detail.detailChanges.end() ? Variant::NeutralElement : found->variant;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.expected)) << c.name;
    if (c.name.starts_with("streamed-") && got == Variant::ModifyElement) {
      EXPECT_FALSE(found->diff.empty()) << c.name;
    }
  }
}

TEST(WorkingDirDiff, NamesFollowTheOneNameRule) {
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit("base");
  repo.write("\xC5\xA1.txt", "utf-8\n");
  repo.write("l\xE9.txt", "latin-1\n");
  CommitDetail detail = diffAgainstHead(repo);
  Lines names;
  for (const CommitTreeDiff& change : detail.detailChanges) names.push_back(change.name);
  EXPECT_EQ(names, (Lines{"/l\xC3\xA9.txt", "/\xC5\xA1.txt"}));
}

TEST(WorkingDirDiff, SubmodulesAreNeverEntered) {
  FixtureRepo inner;
  inner.write("x", "x\n");
  std::string innerHead = inner.commit("inner");
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.git("update-index --add --cacheinfo 160000," + innerHead + ",sub");
  repo.git("update-index --add --cacheinfo 160000," + innerHead + ",gone/sub");
  repo.write("gone/file", "f\n");
  repo.git("add gone/file a.txt");
  repo.git("commit -q -m base");
  fs::create_directories(repo.dir() / "sub");
  repo.write("sub/anything", "not ours\n");
  repo.remove("gone");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), (Lines{" D gone/file", " D gone/sub"}));
}

// A submodule whose checkout moved to another commit is changed, as git status lists it (" M sub");
// one whose repository lies outside the working copy and the git directory is not read.
TEST(WorkingDirDiff, ASubmoduleWhoseCheckoutMovedIsChanged) {
  FixtureRepo inner;
  inner.write("x", "1\n");
  inner.commit("one");
  inner.write("x", "2\n");
  inner.commit("two");
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  for (std::string name : {"moved", "kept", "outside"}) {
    repo.git("-c protocol.file.allow=always submodule add -q " + inner.dir().string() + " " + name);
  }
  repo.git("add a.txt");
  repo.git("commit -q -m base");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), Lines{});
  repo.git("-C moved checkout -q HEAD~1");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), gitStatus(repo));
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), Lines{" M moved"});
  // A ".git" file naming a repository elsewhere, checked out at another commit.
  repo.git("-C outside checkout -q HEAD~1");
  TempDir elsewhere;
  fs::rename(repo.gitDir() / "modules" / "outside", elsewhere.path() / "outside");
  repo.write("outside/.git", "gitdir: " + (elsewhere.path() / "outside").string() + "\n");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), Lines{" M moved"}) << "nothing outside is read";
}

// Deeper than the folders the walk keeps open for waiting files: the walk is a loop.
TEST(WorkingDirDiff, DeepFolders) {
  FixtureRepo repo;
  std::string deep;
  for (int i = 0; i < 400; ++i) deep += "d/";
  repo.write(deep + "f", "deep\n");
  repo.write(deep + "g", "deep\n");
  repo.commit("base");
  repo.write(deep + "f", "changed\n");
  repo.remove(deep + "g");
  repo.write(deep + "new", "new\n");
  Lines changes = porcelainOf(diffAgainstHead(repo));
  EXPECT_EQ(changes, (Lines{" D " + deep + "g", " M " + deep + "f", "?? " + deep + "new"}));
  EXPECT_EQ(changes, gitStatus(repo));
}

// The second look trusts remembered object names only for files whose stamp
// is unchanged and that were not written just before they were read.
TEST(WorkingDirDiff, RememberedNamesNeverHideAChange) {
  FixtureRepo repo;
  repo.write("old", "committed\n");
  repo.write("fresh", "committed\n");
  repo.commit("base");
  auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(repo.dir() / "old", longAgo);
  git::Git git(repo.gitDir().string());
  EXPECT_TRUE(diffAgainstHead(git, repo).detailChanges.empty());

  // Same size, written within the same instant as the look before: only the content tells.
  repo.write("fresh", "COMMITTED\n");
  // Same size and the old modification time put back: the change time tells.
  repo.write("old", "COMMITTED\n");
  fs::last_write_time(repo.dir() / "old", longAgo);
  EXPECT_EQ(porcelainOf(diffAgainstHead(git, repo)), (Lines{" M fresh", " M old"}));
  repo.write("fresh", "committed\n");
  repo.write("old", "committed\n");
  EXPECT_TRUE(diffAgainstHead(git, repo).detailChanges.empty());

  // While its stamp holds, a remembered name is trusted without reading the file.
  repo.write("old", "changed behind a remembered name\n");
  struct stat st {};
  ASSERT_EQ(::lstat((repo.dir() / "old").c_str(), &st), 0);
  git::Ref committed = git::refFromHexString(kelvora::testing::trimmed(repo.git("rev-parse HEAD:old")));
  git.statIdCache().store(repo.dir().string(), std::make_shared<const git::FolderIds>(std::vector<git::FolderIds::Entry>{
                                                   {"old", git::stampOf(st), committed}}));
  EXPECT_TRUE(diffAgainstHead(git, repo).detailChanges.empty());
  git::Git fresh(repo.gitDir().string());
  EXPECT_EQ(porcelainOf(diffAgainstHead(fresh, repo)), (Lines{" M old"}));
}

// The first look of a fresh server takes a file's object name from git's
// index when its stat data still equals the entry's and the entry is not
// racily clean; otherwise it reads the file.
TEST(WorkingDirDiff, GitsIndexSparesTheFirstLookReadingUnchangedFiles) {
  FixtureRepo repo;
  repo.write("old", "committed\n");
  repo.commit("base");
  // A changed file behind an index entry made to vouch for its current stat data.
  repo.write("old", "changed behind the index\n");
  fs::last_write_time(repo.dir() / "old", fs::file_time_type::clock::now() - std::chrono::hours(1));
  struct stat st {};
  ASSERT_EQ(::lstat((repo.dir() / "old").c_str(), &st), 0);
  fs::path indexPath = repo.gitDir() / "index";
  std::ifstream in(indexPath, std::ios::binary);
  std::string index((std::istreambuf_iterator<char>(in)), {});
  in.close();
  constexpr size_t kFirstEntry = 12;
  const std::uint32_t fields[] = {static_cast<std::uint32_t>(st.st_ctim.tv_sec), static_cast<std::uint32_t>(st.st_ctim.tv_nsec),
                                  static_cast<std::uint32_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                                  static_cast<std::uint32_t>(st.st_dev),         static_cast<std::uint32_t>(st.st_ino),
                                  static_cast<std::uint32_t>(st.st_mode),        static_cast<std::uint32_t>(st.st_uid),
                                  static_cast<std::uint32_t>(st.st_gid),         static_cast<std::uint32_t>(st.st_size)};
  for (size_t f = 0; f < 10; ++f) {
    for (size_t b = 0; b < 4; ++b) index[kFirstEntry + 4 * f + b] = static_cast<char>(fields[f] >> (24 - 8 * b));
  }
  index.resize(index.size() - git::kRefBytes);
  git::Ref sum = git::refSha1(index);
  index.append(reinterpret_cast<const char*>(sum.bytes.data()), git::kRefBytes);
  std::ofstream(indexPath, std::ios::binary) << index;

  EXPECT_TRUE(diffAgainstHead(repo).detailChanges.empty());  // vouched for: not read
  // Racily clean: the entry is as new as the index.
  fs::last_write_time(indexPath, fs::last_write_time(repo.dir() / "old"));
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), (Lines{" M old"}));
  fs::last_write_time(indexPath, fs::file_time_type::clock::now());
  EXPECT_TRUE(diffAgainstHead(repo).detailChanges.empty());
  // Locked by a running git command, or missing: not used.
  std::ofstream(repo.gitDir() / "index.lock") << "";
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), (Lines{" M old"}));
  fs::remove(repo.gitDir() / "index.lock");
  fs::remove(indexPath);
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), (Lines{" M old"}));
}

// Each case runs under a watchdog: a blocking open or an endless walk kills the test.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(60); }
  void TearDown() override { ::alarm(0); }
};

TEST_F(Hostile, SymlinksToACanaryOutsideAreNeverFollowed) {
  TempDir outside;
  std::ofstream(outside.path() / "canary") << "CANARY CONTENT\n";
  FixtureRepo repo;
  repo.write("dir/f", "f\n");
  repo.write("file", "plain\n");
  repo.commit("base");
  repo.remove("dir");
  fs::create_directory_symlink(outside.path(), repo.dir() / "dir");
  repo.remove("file");
  fs::create_symlink(outside.path() / "canary", repo.dir() / "file");
  fs::create_symlink(outside.path(), repo.dir() / "new");
  CommitDetail detail = diffAgainstHead(repo);
  EXPECT_EQ(porcelainOf(detail), (Lines{" D dir/f", " M file", "?? dir", "?? new"}));
  EXPECT_EQ(porcelainOf(detail), gitStatus(repo));
  for (const CommitTreeDiff& change : detail.detailChanges) {
    for (const auto& command : change.diff) {
      for (const std::string& line : command.lines) EXPECT_EQ(line.find("CANARY"), std::string::npos);
    }
  }
}

TEST_F(Hostile, FifosNeverBlock) {
  FixtureRepo repo;
  repo.write("tracked", "t\n");
  repo.commit("base");
  ASSERT_EQ(::mkfifo((repo.dir() / "untracked-fifo").c_str(), 0600), 0);
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo)), Lines{});  // git lists no FIFO
  repo.remove("tracked");
  ASSERT_EQ(::mkfifo((repo.dir() / "tracked").c_str(), 0600), 0);
  // Changed without lines, as git status lists it.
  CommitDetail detail = diffAgainstHead(repo);
  EXPECT_EQ(porcelainOf(detail), (Lines{" M tracked"}));
  EXPECT_TRUE(detail.detailChanges.front().diff.empty());
}

TEST_F(Hostile, SymlinkedAndFileGitDirectories) {
  FixtureRepo repo;
  repo.write("a.txt", "a\n");
  repo.write("src/b.txt", "b\n");
  repo.commit("base");
  repo.write("src/b.txt", "changed\n");
  TempDir elsewhere;
  fs::path moved = elsewhere.path() / "repo.git";
  fs::rename(repo.gitDir(), moved);
  fs::create_directory_symlink(moved, repo.dir() / ".git");
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, {}, moved.string())), (Lines{" M src/b.txt"}));

  fs::remove(repo.dir() / ".git");
  std::ofstream(repo.dir() / ".git") << "gitdir: " << moved.string() << "\n";
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, {}, moved.string())), (Lines{" M src/b.txt"}));
  EXPECT_EQ(porcelainOf(diffAgainstHead(repo, {}, moved.string())), gitStatus(repo));
}

}  // namespace
}  // namespace kelvora::query
