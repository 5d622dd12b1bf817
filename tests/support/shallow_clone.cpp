/*
 * Clones through a shell command and runs later git commands in the clone with the same
 * environment prefix, copied from the origin when the object is built.
 */
#include "support/shallow_clone.h"

#include <stdexcept>

namespace kelvora::testing {

ShallowClone::ShallowClone(const FixtureRepo& origin, int depth, const std::string& options)
    : dir_(root_.path() / "c"), environment_(origin.environment()) {
  std::string command = environment_ + "git clone -q --depth " + std::to_string(depth) + " " + options + " " +
                        shellQuote("file://" + origin.dir().string()) + " " + shellQuote(dir_.string());
  if (runCommand(command).status != 0) throw std::runtime_error("cannot clone " + origin.dir().string());
}

CommandResult ShallowClone::tryGit(const std::string& args) const {
  return runCommand(environment_ + "git -C " + shellQuote(dir_.string()) + " " + args);
}

std::string ShallowClone::git(const std::string& args) const {
  CommandResult result = tryGit(args);
  if (result.status != 0) throw std::runtime_error("git " + args + " failed in the clone");
  return trimmed(result.out);
}

}  // namespace kelvora::testing
