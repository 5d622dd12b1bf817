/*
 * Finds the repository to start in and rewrites the mode's path to fit it. Modes without a path
 * search from the current directory; a typed path is tested for being a folder and made absolute,
 * and the search starts from it or from its parent. The working copy found is the base of the
 * relative path, so the search has to come before the rewriting.
 */
#include "web/start_place.h"

#include <filesystem>

#include "git/io/file_system.h"

namespace kelvora::web {
namespace {

namespace fs = std::filesystem;

// The absolute, lexically normal form of `path`, without a trailing "/" (but "/" itself).
fs::path absoluteNormal(const std::string& currentDirectory, const std::string& path) {
  fs::path typed(path);
  fs::path absolute = typed.is_absolute() ? typed : fs::path(currentDirectory) / typed;
  fs::path normal = absolute.lexically_normal();
  // With the "/" left on, `parent_path` of "/w/a/" would be "/w/a" rather than "/w".
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

std::optional<StartPlace> findStartPlace(const std::string& currentDirectory, const StartPageMode& mode) {
  const std::string* typedPath = nullptr;
  if (const auto* file = std::get_if<DiffFile>(&mode)) typedPath = &file->path;
  if (const auto* blame = std::get_if<DiffBlame>(&mode)) typedPath = &blame->path;
  if (typedPath == nullptr) {
    std::optional<git::RepositoryLocation> location = git::findRepository(currentDirectory);
    if (!location) return std::nullopt;
    return StartPlace{*location, mode};
  }

  bool isFolder = git::folderExists(fs::path(*typedPath).is_absolute() ? *typedPath
                                                                      : currentDirectory + "/" + *typedPath);
  fs::path absolute = absoluteNormal(currentDirectory, *typedPath);
  std::string start = isFolder ? absolute.string() : absolute.parent_path().string();
  std::optional<git::RepositoryLocation> location = git::findRepository(start);
  if (!location) return std::nullopt;
  // The path is dropped here, so blaming a folder also opens the working-directory mode.
  if (isFolder) return StartPlace{*location, DiffWorking{}};

  // With the working copy at "/w", "/w/src/a.cpp" becomes "src/a.cpp".
  std::string relative = absolute.lexically_relative(fs::path(location->workingCopy)).generic_string();
  if (std::holds_alternative<DiffBlame>(mode)) return StartPlace{*location, DiffBlame{relative}};
  return StartPlace{*location, DiffFile{relative}};
}

}  // namespace kelvora::web
