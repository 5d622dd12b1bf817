// Resolving a parsed revision expression against the repository: the base
// name as a tag, a branch or a remote branch (loose file or packed-refs),
// else as a hex object name or unique prefix; then the parent steps.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/refs/revision.h"

namespace kelvora::git {

// The object `revision` names, or absent when it names nothing: text left
// over after its modifiers (the user meant something we do not read), a
// parent that does not exist, an object that is not a commit, a count of 0,
// or any "@{...}" form. The base name is read as git rev-parse reads it:
// forty hex digits are an object name; "@" is HEAD; a name is tried as
// written (a full name under refs/, HEAD or another upper-case name in the
// git directory), then under refs/, refs/tags/, refs/heads/, refs/remotes/
// and as refs/remotes/<name>/HEAD, each as a loose file first and then in
// packed-refs. Otherwise it must be the prefix of exactly one object.
std::optional<Ref> lookupRevision(Git& git, const Revision& revision);

// The parents step of "^n" from `ref`: absent for n < 1, a missing object, a
// non-commit or fewer than n parents. Commits are read as every query reads
// them (commit_reader.h): through annotated tags, shallow boundaries parentless.
std::optional<Ref> nthParent(Git& git, int32_t n, const Ref& ref);
// n steps along first parents ("~n"): absent for n < 1 or when a root commit
// comes too early; FatalError "commit is its own ancestor: <hex>" when the
// steps come back to a commit.
std::optional<Ref> nthFirstParentAncestor(Git& git, int32_t n, const Ref& ref);
// The modifiers applied in order from `ref`; absent when one names nothing.
std::optional<Ref> applyRevisionModifiers(Git& git, const std::vector<RevModifier>& modifiers, const Ref& ref);

}  // namespace kelvora::git
