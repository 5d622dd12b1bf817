#include "diff/line_diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "diff/diff_core.h"
#include "support/fixture_repo.h"

namespace kelvora::diff {
namespace {

std::string commandsText(const std::vector<DiffCommand>& commands) {
  std::string out;
  diffListText(commands, out);
  return out;
}

TEST(SplitLines, CutsAtEveryLineFeedAndNowhereElse) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\n\n", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a\r", "b\r"}},
      {"\n\n", {"", ""}},
      // CR, FF, VT, NEL, LS and PS are ordinary characters; an astral one never ends a line.
      {"a\rb\fc\vd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9\xF0\x9F\x98\x80g", {"a\rb\fc\vd\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9\xF0\x9F\x98\x80g"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << ::testing::PrintToString(c.text);
  EXPECT_EQ(splitLines(std::string(300000, '\n')).size(), 300000u);
}

TEST(DiffTextLines, LargeFilesWithManyChangesNeedNoDeepStack) {
  std::string oldText, newText;
  for (int i = 0; i < 100000; ++i) {
    oldText += "line " + std::to_string(i) + "\n";
    newText += (i % 50 == 0 ? "edited " : "line ") + std::to_string(i) + "\n";
  }
  long added = 0, deleted = 0;
  for (const auto& c : diffTextLines(oldText, newText)) (c.action == DiffAction::DiffAddition ? added : deleted) += c.size;
  EXPECT_EQ(added, 2000);
  EXPECT_EQ(deleted, 2000);
}

TEST(DiffTextLines, GivesPlainAdditionsAndDeletionsOnly) {
  struct Case {
    const char* oldText;
    const char* newText;
    const char* commands;
  };
  const Case cases[] = {
      {"", "", "[]"},
      {"a\nb", "a\nb", "[]"},
      {"a", "a\n", "[]"},
      {"", "x\ny", "[DiffCommand DiffAddition 0 0 2]"},
      {"x\ny\n", "", "[DiffCommand DiffDeletion 0 0 2]"},
      {"a\nb\nc", "a\nc", "[DiffCommand DiffDeletion 1 1 1]"},
      {"a\nc", "a\nb\nc", "[DiffCommand DiffAddition 1 1 1]"},
      {"a\nb\nc", "a\nx\nc", "[DiffCommand DiffDeletion 1 1 1,DiffCommand DiffAddition 2 1 1]"},
      // The plain diff keeps carriage returns: CRLF against LF changes the line.
      {"a\r\nb", "a\nb", "[DiffCommand DiffDeletion 0 0 1,DiffCommand DiffAddition 1 0 1]"},
      // Deletion at the end: dest_idx is the new line count; addition at the end: orig_idx the old one.
      {"a\nb\nc", "a", "[DiffCommand DiffDeletion 1 1 2]"},
      {"a", "a\nb\nc", "[DiffCommand DiffAddition 1 1 2]"},
      // Two invalid bytes both shown as U+FFFD are still different lines.
      {"k\n\xFF\n", "k\n\xFE\n", "[DiffCommand DiffDeletion 1 1 1,DiffCommand DiffAddition 2 1 1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandsText(diffTextLines(c.oldText, c.newText)), c.commands)
        << ::testing::PrintToString(std::string(c.oldText)) << " -> " << ::testing::PrintToString(std::string(c.newText));
  }
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Random files of few distinct lines, so that many scripts tie; the counts of
// every shortest script are the same, so they must equal git's.
TEST(DiffTextLines, CountsEqualGitMinimalOnRandomFiles) {
  kelvora::testing::TempDir dir;
  const auto oldPath = dir.path() / "old.txt", newPath = dir.path() / "new.txt";
  std::mt19937 rng(4242);
  const char* vocabulary[] = {"alpha", "beta", "gamma", "", "  }", "delta\r", "\xFF"};
  for (int round = 0; round < 40; ++round) {
    const int distinct = 2 + round % 6;
    std::string oldText, newText;
    const int n = static_cast<int>(rng() % 120), m = static_cast<int>(rng() % 120);
    for (int i = 0; i < n; ++i) (oldText += vocabulary[rng() % distinct]) += '\n';
    // Half the rounds edit the old text, half draw an unrelated one.
    if (round % 2 == 0) {
      for (int i = 0; i < m; ++i) (newText += vocabulary[rng() % distinct]) += '\n';
    } else {
      std::istringstream in(oldText);
      for (std::string line; std::getline(in, line);) {
        if (rng() % 5 == 0) continue;
        if (rng() % 5 == 0) (newText += vocabulary[rng() % distinct]) += '\n';
        (newText += line) += '\n';
      }
    }
    writeFile(oldPath, oldText);
    writeFile(newPath, newText);
    const auto result = kelvora::testing::runCommand(
        "git diff --no-index --minimal --numstat --text " + kelvora::testing::shellQuote(oldPath.string()) + " " +
        kelvora::testing::shellQuote(newPath.string()));
    long gitAdded = 0, gitDeleted = 0;
    std::istringstream(result.out) >> gitAdded >> gitDeleted;
    long added = 0, deleted = 0;
    for (const auto& c : diffTextLines(oldText, newText)) (c.action == DiffAction::DiffAddition ? added : deleted) += c.size;
    EXPECT_EQ(added, gitAdded) << "round " << round;
    EXPECT_EQ(deleted, gitDeleted) << "round " << round;
  }
}

}  // namespace
}  // namespace kelvora::diff
