/*
 * Has git write an object under its real hash, then moves the file to the path of a chosen name.
 * Because that name does not depend on the content, two commits can name each other as parents.
 */
#include "support/forged_objects.h"

#include <filesystem>
#include <fstream>

namespace kelvora::testing {

std::string writeLooseObjectAs(FixtureRepo& repo, const std::string& name, const std::string& type,
                               const std::string& content) {
  std::filesystem::path scratch = repo.gitDir() / "forged-object";
  std::ofstream(scratch, std::ios::binary) << content;
  // `--literally` keeps git from refusing content that is malformed for its type.
  std::string written = trimmed(repo.git("hash-object --literally -w -t " + type + " " + shellQuote(scratch.string())));
  std::filesystem::remove(scratch);
  std::filesystem::path objects = repo.gitDir() / "objects";
  // Two digits name the folder and 38 the file, so forgedName('a') lands in objects/aa/.
  std::filesystem::path target = objects / name.substr(0, 2) / name.substr(2);
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::rename(objects / written.substr(0, 2) / written.substr(2), target);
  return name;
}

std::string commitBody(const std::string& tree, const std::string& parent, const std::string& message) {
  const std::string person = "A U Thor <author@example.com> 1600000000 +0000";
  return "tree " + tree + "\nparent " + parent + "\nauthor " + person + "\ncommitter " + person + "\n\n" + message +
         "\n";
}

std::string forgedName(char digit) { return std::string(40, digit); }

}  // namespace kelvora::testing
