#include "query/paths/path_lookup.h"

#include "git/repository/read_object.h"
#include "git/object/tree_body.h"

namespace kelvora::query {
namespace {

// What looking up one name in one tree gave.
struct EntryLookup {
  bool treeRead = false;  // false: the tree is unreadable or not a tree
  std::optional<Ref> ref;
};

// The ref of the first entry named by the first spelling that names any.
std::optional<Ref> entryNamed(const git::ParsedTree& tree, const NameSpellings& name) {
  for (const std::string& spelling : name) {
    for (const git::TreeEntry& entry : tree.entries) {
      if (entry.name == spelling) return entry.ref;
    }
  }
  return std::nullopt;
}

// The entry that `name` names in the tree `tree`. A single lookup reads the
// tree through the cache, for the next request that meets it. A walk down
// the history meets each tree once: it reads the tree's bytes in place and
// leaves the cache alone (a miss there is the rule, and costs a probe).
EntryLookup entryOfTree(git::Git& git, const Ref& tree, const NameSpellings& name, bool walking) {
  if (!walking) {
    std::shared_ptr<const git::ParsedTree> parsed = git::readTree(git, tree);
    if (!parsed) return {};
    return {true, entryNamed(*parsed, name)};
  }
  std::optional<std::string> body = git::readTreeBody(git, tree);
  if (!body) return {};
  for (const std::string& spelling : name) {
    if (std::optional<Ref> ref = git::findTreeEntry(*body, spelling)) return {true, ref};
  }
  // A malformed body finds nothing, like the tree that does not parse.
  return {true, std::nullopt};
}

}  // namespace

PathInCommit::Status locateBelowRoot(git::Git& git, const RequestPath& path, std::vector<Ref>& trail,
                                     const std::vector<Ref>* near, TreeReads reads) {
  const bool inPlace = near != nullptr || reads == TreeReads::InPlace;
  for (size_t k = 0; k < path.size(); ++k) {
    // trail[k] is the folder that name k-1 found (the root for k = 0); the
    // same folder as in the neighbouring commit holds the same entries below.
    if (near != nullptr && (*near)[k] == trail[k]) {
      trail.insert(trail.end(), near->begin() + static_cast<std::ptrdiff_t>(k + 1), near->end());
      return PathInCommit::Status::Found;
    }
    EntryLookup found = entryOfTree(git, trail[k], path[k], inPlace);
    if (!found.treeRead && k == 0) return PathInCommit::Status::NoTree;
    if (!found.ref) return PathInCommit::Status::NoPath;
    trail.push_back(*found.ref);
  }
  return PathInCommit::Status::Found;
}

PathInCommit locatePath(const git::CommitReader& commits, const Ref& commit, const RequestPath& path,
                        const PathInCommit* near, TreeReads reads) {
  git::Git& git = commits.git();
  PathInCommit out;
  out.asked = commit;
  std::optional<git::ReadCommit> read = commits.read(commit);
  if (!read) return out;
  out.read = std::move(*read);
  out.trail.push_back(out.read.info.commitTree);
  if (near != nullptr && !near->found()) near = nullptr;
  if (path.empty()) {
    // Nothing to find, but an unreadable root tree is still the first fault.
    out.status = git::readTree(git, out.trail[0]) ? PathInCommit::Status::NoPath : PathInCommit::Status::NoTree;
    return out;
  }
  out.status = locateBelowRoot(git, path, out.trail, near != nullptr ? &near->trail : nullptr, reads);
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
  if (tree == nullptr || path.empty()) return std::nullopt;
  const git::ParsedTree parsed(tree->entries);
  std::optional<Ref> ref = entryNamed(parsed, path[0]);
  if (!ref || path.size() == 1) return ref;
  const RequestPath rest(path.begin() + 1, path.end());
  std::vector<Ref> below{*ref};
  if (locateBelowRoot(git, rest, below, nullptr) != PathInCommit::Status::Found) return std::nullopt;
  return below.back();
}

Result<std::pair<git::CommitInfo, Ref>> findFileInCommit(git::Git& git, const Ref& commit, const RequestPath& path) {
  PathInCommit lookup = locatePath(git::CommitReader(git), commit, path);
  if (!lookup.found()) return fail(lookupErrorText(lookup, path));
  return std::pair{std::move(lookup.read.info), lookup.entry()};
}

}  // namespace kelvora::query
