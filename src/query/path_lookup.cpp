/*
 * Resolves a path in the tree of a commit, one name at a time, and keeps the refs it meets as a
 * trail. locatePath reads the commit and its root tree, then walkDown appends one ref per name. A
 * lookup that succeeded in another commit shortens this: once both trails hold the same ref at the
 * same depth, the rest is copied instead of read. treePathLookup runs the same walk from a tree
 * object.
 */
#include "query/path_lookup.h"

#include "query/pending_helpers.h"

namespace kelvora::query {
namespace {

// The ref of the first entry named by the first spelling that names any.
std::optional<Ref> entryNamed(const git::Tree& tree, const git::NameSpellings& name) {
  // Spellings form the outer loop, so an earlier spelling wins wherever its entry stands in the
  // tree.
  for (const std::string& spelling : name) {
    for (const git::TreeEntry& entry : tree.entries) {
      if (entry.name == spelling) return entry.ref;
    }
  }
  return std::nullopt;
}

// Walks `path` from `root` (the tree of trail[0]), filling `trail`; false when a name is not found.
bool walkDown(git::Git& git, const RequestPath& path, const git::Tree* root, std::vector<Ref>& trail,
              const PathInCommit* near) {
  // Keeps the current folder alive while `tree` points into it; the root stays owned by the
  // caller.
  std::shared_ptr<const git::Tree> held;
  const git::Tree* tree = root;
  for (size_t k = 0; k < path.size(); ++k) {
    if (k > 0) {
      // trail[k] is the folder that name k-1 found; the same folder as in the
      // neighbouring commit holds the same entries below.
      if (near != nullptr && near->trail[k] == trail[k]) {
        // `trail` holds k+1 refs here. For three names and a match at k = 1, near's refs 2 and 3
        // are appended, which needs `near` to be a complete trail of the same path.
        trail.insert(trail.end(), near->trail.begin() + static_cast<std::ptrdiff_t>(k + 1), near->trail.end());
        return true;
      }
      held = readTreeObject(git, trail[k]);
      if (!held) return false;
      tree = held.get();
    }
    std::optional<Ref> ref = entryNamed(*tree, path[k]);
    if (!ref) return false;
    trail.push_back(*ref);
  }
  // An empty path names no entry, so it counts as not found.
  return !path.empty();
}

}  // namespace

PathInCommit locatePath(git::Git& git, const Ref& commit, const RequestPath& path, const PathInCommit* near) {
  PathInCommit out;
  out.asked = commit;
  std::optional<ReadCommit> read = readCommitObject(git, commit);
  if (!read) return out;
  out.commit = read->ref;
  out.info = std::move(read->info);
  out.trail.push_back(out.info.commitTree);
  // A failed lookup may have a short trail, which walkDown would index past its end.
  if (near != nullptr && !near->found()) near = nullptr;
  if (near != nullptr && near->trail[0] == out.trail[0]) {
    out.trail = near->trail;
    out.status = PathInCommit::Status::Found;
    return out;
  }
  std::shared_ptr<const git::Tree> root = readTreeObject(git, out.trail[0]);
  if (!root) {
    out.status = PathInCommit::Status::NoTree;
    return out;
  }
  out.status = walkDown(git, path, root.get(), out.trail, near) ? PathInCommit::Status::Found
                                                                : PathInCommit::Status::NoPath;
  return out;
}

std::string lookupErrorText(const PathInCommit& lookup, const RequestPath& path) {
  const std::string hex = git::refToHexString(lookup.asked);
  switch (lookup.status) {
    case PathInCommit::Status::NoCommit:
      return "Can't find commit (" + hex + ")";
    case PathInCommit::Status::NoTree:
      return "Can't find tree for commit (" + hex + ")";
    default:
      return "Can't find file (" + shownPath(path) + ") in commit(" + hex + ")";
  }
}

std::optional<Ref> treePathLookup(git::Git& git, const RequestPath& path, const git::Object& start) {
  const auto* tree = std::get_if<git::Tree>(&start);
  if (tree == nullptr) return std::nullopt;
  // The first ref is a placeholder for the root: walkDown takes the root from `tree` and, without
  // `near`, never looks at trail[0].
  std::vector<Ref> trail{Ref{}};
  if (!walkDown(git, path, tree, trail, nullptr)) return std::nullopt;
  return trail.back();
}

Result<std::pair<git::CommitInfo, Ref>> findFileInCommit(git::Git& git, const Ref& commit, const RequestPath& path) {
  PathInCommit lookup = locatePath(git, commit, path);
  if (!lookup.found()) return fail(lookupErrorText(lookup, path));
  return std::pair{std::move(lookup.info), lookup.entry()};
}

}  // namespace kelvora::query
