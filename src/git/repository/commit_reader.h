// The one way a commit is read, by every query and by the parent steps of
// revisions ("^", "~"). Two things set it apart from reading any object:
// - An annotated tag names a commit through its tag object; a tag object is
//   followed to what it tags (a few levels, tags of tags exist) before the
//   object must be a commit, as git does for TAG^{commit}. So every tag the
//   branch list shows opens like the commit it tags.
// - A commit listed in the shallow file is read without parents, as git reads
//   it: a shallow clone's history ends there instead of at a missing object.
#pragma once

#include <memory>
#include <optional>

#include "git/object/objects.h"
#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/graph/shallow.h"

namespace kelvora::git {

// Tag objects followed before giving up: deeper nesting is no real tag.
inline constexpr int kMaxTagLevels = 8;

// A commit as read: its own name (the tagged commit when a tag was named) and its fields.
struct ReadCommit {
  Ref ref;
  CommitInfo info;
};

// Reads commits of one repository against one look at the shallow file, so
// a walk over many commits checks that file once. Cheap to make: one per
// request or walk.
class CommitReader {
 public:
  explicit CommitReader(Git& git);
  // The commit `ref` names; absent when that object, or an object a tag
  // leads to, is unreadable, when the chain ends at a tree or blob, or when
  // tags nest deeper than kMaxTagLevels.
  std::optional<ReadCommit> read(const Ref& ref) const;
  // As read, for a commit another commit names as its parent: throws
  // MissingObject when it is stored nowhere (a partial clone), which no
  // view may show as a commit without parents or an error of its own.
  std::optional<ReadCommit> readParent(const Ref& ref) const;
  // As read, but of the commit's fields only its tree and first parent are
  // filled in: for walks down first parents, over commits they show nothing
  // of. Taken from the repository's link table when an earlier walk left
  // it there, else read and left there. Absent exactly where read's is.
  std::optional<ReadCommit> readFirstParentLinks(const Ref& ref) const;
  Git& git() const { return git_; }

 private:
  std::optional<ReadCommit> readLinks(const Ref& ref) const;
  template <class ParseCommit>
  std::optional<ReadCommit> follow(const Ref& ref, const ParseCommit& parse, bool markCut) const;

  Git& git_;
  std::shared_ptr<const ShallowCommits> shallow_;
};

// CommitReader(git).read(ref).
std::optional<ReadCommit> readCommit(Git& git, const Ref& ref);

}  // namespace kelvora::git
