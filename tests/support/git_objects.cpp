/*
 * Reads one `git cat-file` dump into a map. It steps by the size in each header, not by line,
 * because object bytes may hold line breaks themselves.
 */
#include "support/git_objects.h"

#include <stdexcept>

#include "support/fixture_repo.h"

namespace kelvora::testing {

std::map<std::string, GitObject> gitAllObjects(const std::filesystem::path& gitDir) {
  CommandResult result =
      runCommand("git --git-dir=" + shellQuote(gitDir.string()) + " cat-file --batch-all-objects --batch");
  if (result.status != 0) throw std::runtime_error("git cat-file failed");
  std::map<std::string, GitObject> objects;
  const std::string& out = result.out;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t lineEnd = out.find('\n', pos);
    std::string line = out.substr(pos, lineEnd - pos);
    size_t space1 = line.find(' '), space2 = line.rfind(' ');
    GitObject object;
    object.type = line.substr(space1 + 1, space2 - space1 - 1);
    size_t size = std::stoull(line.substr(space2 + 1));
    object.size = size;
    object.bytes = out.substr(lineEnd + 1, size);
    objects.emplace(line.substr(0, space1), std::move(object));
    // Skips the content and the line break git adds after it: a first header "<40 digits> blob 3"
    // ends at 47, so the next one starts at 52.
    pos = lineEnd + 1 + size + 1;
  }
  return objects;
}

}  // namespace kelvora::testing
