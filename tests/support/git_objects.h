// Every object of a repository as the real git reports it, for oracle tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kelvora::testing {

// One object as `git cat-file --batch` prints it.
struct GitObject {
  std::string type;
  unsigned long long size = 0;
  std::string bytes;
};

// Every object of the repository at `gitDir`, by 40-hex name, from
// `git cat-file --batch-all-objects --batch`.
std::map<std::string, GitObject> gitAllObjects(const std::filesystem::path& gitDir);

}  // namespace kelvora::testing
