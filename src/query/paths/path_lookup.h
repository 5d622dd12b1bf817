// Finding a path in the tree of a commit. A lookup remembers the refs it met
// on the way down (root tree, each folder, the entry), so that the lookup in
// a neighbouring commit can stop reading as soon as it meets a ref it already
// knows: equal tree refs hold equal trees, hence the same entry below.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "git/repository/commit_reader.h"
#include "git/object/objects.h"
#include "git/repository/repository.h"
#include "query/core/records.h"
#include "query/paths/request_path.h"
#include "query/core/result.h"

namespace kelvora::query {

// Where a path leads in one commit.
struct PathInCommit {
  enum class Status { Found, NoCommit, NoTree, NoPath };
  Status status = Status::NoCommit;
  Ref asked;                  // the ref the lookup was given (a tag names its commit)
  git::ReadCommit read;       // the commit read (its own name and fields); set unless NoCommit
  // trail[0] is the root tree, trail[k] the entry that name k-1 found; one
  // ref per name after the root when Found.
  std::vector<Ref> trail;

  bool found() const { return status == Status::Found; }
  const Ref& entry() const { return trail.back(); }
};

// How a lookup reads the trees it meets: through the tree cache, for the
// next request that meets them (a single lookup), or in place and uncached
// (a walk down history, which meets each tree once, and the lookup that
// starts one: the trees of a commit picked from a history are rarely asked
// for again).
enum class TreeReads { Cached, InPlace };

// The path in the commit `commit` (a tag leads to its commit). `near`, when
// given, is a Found lookup of the same path in another commit; folders whose
// refs it shares are not read, and the others are read in place.
PathInCommit locatePath(const git::CommitReader& commits, const Ref& commit, const RequestPath& path,
                        const PathInCommit* near = nullptr, TreeReads reads = TreeReads::Cached);

// The status of `path` below trail[0], a root tree: fills `trail` with the
// refs met. `near`, when given, is the complete trail of the same path in a
// neighbouring commit (a walk: trees are then read in place).
PathInCommit::Status locateBelowRoot(git::Git& git, const RequestPath& path, std::vector<Ref>& trail,
                                     const std::vector<Ref>* near, TreeReads reads = TreeReads::Cached);

// The error text of a lookup that did not find the path, as findFileInCommit gives it.
std::string lookupErrorText(const PathInCommit& lookup, const RequestPath& path);

// The ref of the entry that `path` names below `start`: every name but the
// last must lead to a readable tree. Absent for an empty path, a name found
// nowhere or a start that is not a tree.
std::optional<Ref> treePathLookup(git::Git& git, const RequestPath& path, const git::Object& start);

// The commit's record and the ref its tree holds at `path`, or "Can't find
// commit (", "Can't find tree for commit (" or "Can't find file (" + path +
// ") in commit(" + hex + ")".
Result<std::pair<git::CommitInfo, Ref>> findFileInCommit(git::Git& git, const Ref& commit, const RequestPath& path);

}  // namespace kelvora::query
