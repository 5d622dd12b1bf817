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
// or any "@{...}" form. A base name is tried as refs/tags/<name>, then
// refs/heads/<name> and, when it holds a "/", refs/remotes/<name>, each as
// a loose file first and then in packed-refs; HEAD is not consulted.
// Otherwise it must be a hex name or a prefix of exactly one object:
// anything else throws the refFromHexString errors ("not a valid hex ref: "
// and the quoted name), unless the first modifier names nothing anyway.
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
