#include "git/repository/head.h"

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/refs/ref_files.h"
#include "git/refs/ref_names.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSymbolicPrefix = "ref: ";
constexpr std::string_view kRefsPrefix = "refs/";
// Symbolic references followed before giving up (they may point in a circle).
constexpr int kMaxSymbolicHops = 5;

// The name a symbolic reference file ("ref: refs/heads/x") points at.
std::optional<std::string> symbolicTarget(std::string_view content) {
  if (!content.starts_with(kSymbolicPrefix)) return std::nullopt;
  std::string_view target = content.substr(kSymbolicPrefix.size());
  return std::string(target.substr(0, target.find_first_of("\r\n")));
}

}  // namespace

std::optional<Ref> lookupFullRefName(Git& git, std::string_view fullName) {
  std::string name(fullName);
  // A symbolic reference inside refs/ (refs/remotes/origin/HEAD) names another one.
  for (int hop = 0; hop <= kMaxSymbolicHops; ++hop) {
    if (!name.starts_with(kRefsPrefix) || !isAcceptedRefName(name)) return std::nullopt;
    std::string path = pathJoin(git.repositoryPath(), name);
    // A file that vanished after the test (a concurrent pack-refs) is looked up packed.
    std::optional<std::string> content = fileExists(path) ? readFileIfExists(path, kRefFileCap) : std::nullopt;
    if (!content) break;
    std::optional<std::string> target = symbolicTarget(*content);
    if (!target) return refFromFileContent(*content);
    name = std::move(*target);
    if (hop == kMaxSymbolicHops) return std::nullopt;
  }
  std::shared_ptr<const PackedRefs> packed = git.packedRefsCache().get(git.repositoryPath());
  auto found = packed->byFullName.find(name);
  if (found == packed->byFullName.end()) return std::nullopt;
  return found->second;
}

std::optional<Ref> lookupRootRefName(Git& git, std::string_view name) {
  if (name.find_first_of("/\\") != std::string_view::npos || !isAcceptedRefName(name)) return std::nullopt;
  std::string path = pathJoin(git.repositoryPath(), name);
  std::optional<std::string> content = fileExists(path) ? readFileIfExists(path, kRefFileCap) : std::nullopt;
  if (!content) return std::nullopt;
  if (std::optional<std::string> target = symbolicTarget(*content)) return lookupFullRefName(git, *target);
  // FETCH_HEAD and friends hold more after the name: only the first 40 digits count.
  std::string_view hex = std::string_view(*content).substr(0, kRefHexDigits);
  if (hex.size() != kRefHexDigits || !isAllHexText(hex)) return std::nullopt;
  return refFromHexString(hex);
}

std::optional<Ref> readHeadFile(Git& git) {
  std::string content = readWholeFile(headFilePath(git.repositoryPath()), kRefFileCap);
  if (content.starts_with(kSymbolicPrefix)) {
    std::string_view rest = std::string_view(content).substr(kSymbolicPrefix.size());
    if (rest.empty()) throw FatalError("HEAD holds \"ref: \" without a reference name");
    std::string_view name = rest.substr(0, rest.find('\n'));
    if (name.ends_with('\r')) name.remove_suffix(1);
    return lookupFullRefName(git, name);
  }
  std::string_view line = std::string_view(content).substr(0, content.find_first_of("\r\n"));
  if (!isAllHexText(line)) return std::nullopt;
  return refFromHexString(line);
}

}  // namespace kelvora::git
