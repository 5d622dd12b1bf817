/*
 * Checks for node first, then fills a temporary folder that lives until the run has returned. A
 * script that fails is reported through the status, not by an exception.
 */
#include "support/node_script.h"

#include <fstream>
#include <stdexcept>

namespace kelvora::testing {

namespace {
void writeFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
}  // namespace

CommandResult runNodeScript(const std::string& script, const std::vector<NodeFile>& files) {
  if (runCommand("command -v node >/dev/null 2>&1").status != 0) {
    throw std::runtime_error("node is not on PATH; these tests need the machine's Node.js");
  }
  TempDir dir;
  for (const auto& [name, content] : files) writeFile(dir.path() / name, content);
  // Written last, so it replaces an entry of `files` that is also named main.js.
  writeFile(dir.path() / "main.js", script);
  return runCommand("cd " + shellQuote(dir.path().string()) + " && node main.js");
}

}  // namespace kelvora::testing
