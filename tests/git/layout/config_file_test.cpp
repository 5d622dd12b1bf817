/*
 * Writes each sample config text to a file, asks the installed git for core.excludesFile and
 * requires lastConfigValue to give the same answer from the text alone. Malformed texts are
 * checked against fixed answers instead.
 */
#include "git/layout/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fixture_repo.h"

namespace kelvora::git {
namespace {

using kelvora::testing::runCommand;
using kelvora::testing::shellQuote;
using kelvora::testing::TempDir;

// What `git config --get` reads from the same text: absent when git finds no value.
std::optional<std::string> gitsValue(const TempDir& dir, const std::string& text) {
  std::filesystem::path file = dir.path() / "config";
  // The unnamed stream closes at the end of this statement, so git sees the whole text; opening it
  // also drops the previous sample.
  std::ofstream(file, std::ios::binary) << text;
  kelvora::testing::CommandResult r =
      runCommand("git config --file " + shellQuote(file.string()) + " --get core.excludesFile 2>/dev/null");
  if (r.status != 0) return std::nullopt;
  // Only the line feed git adds is removed, so other whitespace at the end of a value would still
  // show up as a difference.
  if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

TEST(ConfigFile, ReadsCoreExcludesFileAsGitDoes) {
  const std::string texts[] = {
      "[core]\n\texcludesFile = ~/.ignore\n",
      "[core]\nexcludesfile=a\n[core]\n  EXCLUDESFILE = b  \n",
      "[Core] excludesFile = same line\n",
      "[core]\nexcludesFile = \"quoted # not a comment\" ; comment\n",
      "[core]\nexcludesFile = a\\\"b\\\\c\\td\n",
      "[core]\nexcludesFile = one \\\n two\n",
      "[core \"sub\"]\nexcludesFile = subsection\n[core.sub]\nexcludesFile = old subsection\n",
      "[other]\nexcludesFile = elsewhere\n# [core]\n; excludesFile = commented\n",
      "[core]\n\tbare = true\n\texcludesFile = after other keys # trailing\n\tcompression = 1\n",
      "[core]\r\nexcludesFile = crlf\r\n",
      "",
  };
  TempDir dir;
  for (const std::string& text : texts) {
    // When a key repeats, the last one counts: the second text sets a and then b, and b is
    // expected.
    EXPECT_EQ(lastConfigValue(text, "core", "excludesFile"), gitsValue(dir, text)) << text;
  }
  // A malformed line ends the reading; what came before it counts.
  EXPECT_EQ(lastConfigValue("[core]\nexcludesFile = a\n[broken\nexcludesFile = b\n", "core", "excludesFile"), "a");
  // The unclosed quote spoils the only value, so nothing was read before the bad line.
  EXPECT_EQ(lastConfigValue("[core]\nexcludesFile = \"open\n", "core", "excludesFile"), std::nullopt);
}

}  // namespace
}  // namespace kelvora::git
