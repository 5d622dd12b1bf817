/*
 * Resolves HEAD to an object name, either directly from hex or through one symbolic step into the
 * refs. A ref is looked up as a loose file first and then in the packed refs, so a loose value
 * wins. An absent result covers a ref that does not exist as well as a name that is not accepted.
 */
#include "git/head.h"

#include "git/file_system.h"
#include "git/git_dir_paths.h"
#include "git/ref_files.h"
#include "git/ref_names.h"
#include "text/fatal_error.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kSymbolicPrefix = "ref: ";
constexpr std::string_view kRefsPrefix = "refs/";

}  // namespace

std::optional<Ref> lookupFullRefName(Git& git, std::string_view fullName) {
  // Checked before the name becomes part of a path; "ref: HEAD" therefore yields nothing.
  if (!fullName.starts_with(kRefsPrefix) || !isAcceptedRefName(fullName)) return std::nullopt;
  std::string path = pathJoin(git.repositoryPath(), fullName);
  if (fileExists(path)) {
    // Vanished between the test and the read (a concurrent pack-refs): fall through to packed.
    if (std::optional<std::string> content = readFileIfExists(path)) return refFromFileContent(*content);
  }
  std::shared_ptr<const PackedRefs> packed = git.packedRefsCache().get(git.repositoryPath());
  auto found = packed->byFullName.find(std::string(fullName));
  if (found == packed->byFullName.end()) return std::nullopt;
  return found->second;
}

std::optional<Ref> readHeadFile(Git& git) {
  std::string content = readWholeFile(headFilePath(git.repositoryPath()));
  if (content.starts_with(kSymbolicPrefix)) {
    std::string_view rest = std::string_view(content).substr(kSymbolicPrefix.size());
    // Only a file ending right after the prefix throws; with a newline there, the name is empty
    // and the lookup returns absent.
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
