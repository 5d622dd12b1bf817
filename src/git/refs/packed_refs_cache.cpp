/*
 * Turns the packed-refs text into a list of entries and a map from full reference name to Ref,
 * shared as one read-only object. The constructor hands the parsing step to the StampedFile, and
 * get only supplies the path, so parsing happens through that callback.
 */
#include "git/refs/packed_refs_cache.h"

#include "git/layout/git_dir_paths.h"
#include "git/refs/packed_refs.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kTagsPrefix = "refs/tags/";
constexpr std::string_view kRemotesPrefix = "refs/remotes/";

std::shared_ptr<const PackedRefs> parsed(std::string_view content) {
  auto refs = std::make_shared<PackedRefs>();
  // When the parser gives nothing, both `entries` and the map stay empty; callers still receive an
  // object, not a null pointer.
  if (auto entries = packedRefsParser(content)) refs->entries = std::move(*entries);
  // emplace leaves an existing key untouched, which is what lets the first entry of a repeated
  // name win.
  for (auto& [ref, name] : packedRefNames(refs->entries)) refs->byFullName.emplace(std::move(name), ref);
  return refs;
}

}  // namespace

std::vector<std::pair<Ref, std::string>> packedRefNames(const std::vector<PackedRefKind>& entries) {
  std::vector<std::pair<Ref, std::string>> names;
  for (const PackedRefKind& entry : entries) {
    if (auto* local = std::get_if<RefLocal>(&entry)) {
      names.emplace_back(local->ref, std::string(kHeadsPrefix) + local->name);
    } else if (auto* other = std::get_if<RefOther>(&entry)) {
      names.emplace_back(other->ref, std::string(kRemotesPrefix) + other->name);
    } else if (auto* tag = std::get_if<RefTag>(&entry)) {
      names.emplace_back(tag->ref, std::string(kTagsPrefix) + tag->name);
    } else if (auto* remote = std::get_if<RefRemote>(&entry)) {
      for (const auto& [ref, branch] : remote->branches) {
        // Remote "origin" with branch "feature/x" gives "refs/remotes/origin/feature/x"; the slash
        // after the remote is put back here because the parser drops it.
        names.emplace_back(ref, std::string(kRemotesPrefix) + remote->remote + "/" + branch);
      }
    }
  }
  return names;
}

PackedRefsCache::PackedRefsCache()
    : file_([](std::optional<std::string_view> content) { return parsed(content ? *content : std::string_view()); },
            kPackedRefsCap) {}

std::shared_ptr<const PackedRefs> PackedRefsCache::get(std::string_view gitDir) {
  return file_.get(packedRefsPath(gitDir));
}

}  // namespace kelvora::git
