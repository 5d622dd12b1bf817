/*
 * Runs the real git through the shell to build throwaway repositories for tests. Git calls go
 * through tryGit, which puts a fixed environment before the command, so identities and dates don't
 * depend on the machine or the clock. git() turns a non-zero status into an exception, and the
 * constructor, fastImport and commit rely on that to stop at the first failed step.
 */
#include "support/fixture_repo.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

namespace kelvora::testing {

namespace {
// 2020-01-01T00:00:00Z: far from any time zone or 2038 edge.
constexpr long long kBaseEpoch = 1577836800;
constexpr long long kSecondsPerCommit = 60;
}  // namespace

CommandResult runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed: " + command);
  CommandResult result;
  std::vector<char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // A command ended by a signal has no exit code; 128 stands in, so git() still sees a failure.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return result;
}

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvora-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in pattern, which the next line then resolves free
  // of symlinks.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing a filesystem error, which would
  // end the program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

FixtureRepo::FixtureRepo(bool bare) : bare_(bare) {
  git(std::string("init -q -b master") + (bare ? " --bare" : ""));
}

std::filesystem::path FixtureRepo::gitDir() const { return bare_ ? dir() : dir() / ".git"; }

std::string FixtureRepo::environment() const {
  // The @ marks epoch seconds: tick_ 2 gives 1577836800 + 2 * 60, so @1577836920.
  std::string date = "@" + std::to_string(kBaseEpoch + tick_ * kSecondsPerCommit) + " +0000";
  return "env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null HOME=" + shellQuote(dir().string()) +
         " GIT_AUTHOR_NAME='A U Thor' GIT_AUTHOR_EMAIL=author@example.com" +
         " GIT_COMMITTER_NAME='C O Mitter' GIT_COMMITTER_EMAIL=committer@example.com" +
         " GIT_AUTHOR_DATE=" + shellQuote(date) + " GIT_COMMITTER_DATE=" + shellQuote(date) + " ";
}

CommandResult FixtureRepo::tryGit(const std::string& args) {
  return runCommand(environment() + "git -C " + shellQuote(dir().string()) +
                    " -c core.autocrlf=false -c gc.auto=0 -c commit.gpgsign=false " + args);
}

std::string FixtureRepo::git(const std::string& args) {
  CommandResult result = tryGit(args);
  if (result.status != 0) throw std::runtime_error("git " + args + " failed with status " + std::to_string(result.status));
  return result.out;
}

void FixtureRepo::write(const std::filesystem::path& relative, std::string_view content) {
  std::filesystem::path file = dir() / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void FixtureRepo::fastImport(std::string_view stream) {
  // Kept in the git directory, the stream isn't staged by commit's "add -A".
  const std::filesystem::path file = gitDir().lexically_relative(dir()) / "fast-import-stream";
  write(file, stream);
  // The shell opens the redirected file, and -C moves only git, hence the full path.
  git("fast-import --quiet < " + shellQuote((dir() / file).string()));
}

void FixtureRepo::remove(const std::filesystem::path& relative) { std::filesystem::remove_all(dir() / relative); }

std::string FixtureRepo::commit(const std::string& message) {
  // Advanced first, so this commit is dated a minute after the previous one.
  ++tick_;
  git("add -A");
  git("commit -q --allow-empty -m " + shellQuote(message));
  return trimmed(git("rev-parse HEAD"));
}

}  // namespace kelvora::testing
