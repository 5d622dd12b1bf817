// Real repositories for tests, made by the real `git` in a temporary folder.
//
// Every commit gets a fixed author, committer and a date one minute after the
// previous one, so object names are the same on every run and machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::testing {

// Output and exit status of one shell command.
struct CommandResult {
  std::string out;
  int status = 0;
};

// Runs `command` with /bin/sh; stdout is captured as bytes, stderr passes through.
CommandResult runCommand(const std::string& command);

// `text` quoted for /bin/sh.
std::string shellQuote(std::string_view text);

// A temporary folder removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FixtureRepo {
 public:
  // `git init` of a fresh working copy whose first branch is "master".
  // With bare = true the repository is a bare git directory.
  explicit FixtureRepo(bool bare = false);

  // The working copy (or, when bare, the git directory).
  const std::filesystem::path& dir() const { return root_.path(); }
  std::filesystem::path gitDir() const;

  // Runs `git <args>` in the working copy with the fixed identity and the
  // current fixture date; `args` is shell text. Throws on a non-zero exit.
  std::string git(const std::string& args);
  // As git(), but hands back the status instead of throwing.
  CommandResult tryGit(const std::string& args);

  // Writes (creating folders) or removes a file of the working copy.
  void write(const std::filesystem::path& relative, std::string_view content);
  void remove(const std::filesystem::path& relative);

  // `git add -A` and a commit with `message`; returns the commit's 40 hex digits.
  std::string commit(const std::string& message);

  // Feeds `stream` to `git fast-import`: long or odd histories without a
  // process per commit. The stream file stays in the git directory, out of
  // the working copy.
  void fastImport(std::string_view stream);

  // The environment prefix (identity, dates, no user config) for commands
  // that run git outside this class, e.g. in a pipeline.
  std::string environment() const;

 private:
  TempDir root_;
  bool bare_;
  long long tick_ = 0;
};

// The trimmed output of a command (trailing newline removed).
std::string trimmed(std::string text);

// The lines of a command's output, without their line breaks.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace kelvora::testing
