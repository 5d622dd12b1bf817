// Resolving a parsed revision expression against the repository as
// `git rev-parse --verify NAME^{commit}` does: the base name as a reference
// (loose file or packed-refs), else as a hex object name or abbreviation;
// then the parent steps and peels; the result is always a commit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/object/ref.h"
#include "git/repository/repository.h"
#include "git/refs/revision.h"

namespace kelvora::git {

// The fewest hex digits git takes as an abbreviation.
inline constexpr size_t kMinAbbreviation = 4;
// Candidates an ambiguity message names at most.
inline constexpr size_t kListedCandidates = 5;

// A revision's commit, or why it names none: `reason` is empty when the
// name simply names nothing, else a few words to follow the name in the
// message ("is ambiguous: ...", "names a tree, not a commit", ...).
struct RevisionLookup {
  std::optional<Ref> commit;
  std::string reason;
};

// The commit `revision` names. The base name is read as git rev-parse reads
// it: forty hex digits (either case) are an object name; "@" is HEAD; a
// name is tried as written (a full name under refs/, HEAD or another
// upper-case name in the git directory), then under refs/, refs/tags/,
// refs/heads/, refs/remotes/ and as refs/remotes/<name>/HEAD, each as a
// loose file first and then in packed-refs. Otherwise 4 to 39 hex digits
// are an abbreviation: of the objects it starts, the one commit (or tag of
// a commit) is taken, a lone object of another type stays the base, and
// several are ambiguous. Steps: "^n" the n-th parent ("^0" the commit),
// "~n" n first parents, "^{}" through tags, "^{commit}", "^{tag}",
// "^{object}"; "^{tree}" and "^{blob}" name no commit. Every "@{...}" form
// needs the reflog and is refused with a reason that says so, as is a
// search by message ("^{/text}"). Text left over after the modifiers names
// nothing.
RevisionLookup lookupRevision(Git& git, const Revision& revision);

}  // namespace kelvora::git
