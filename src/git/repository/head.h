// HEAD and full reference names ("refs/heads/master"): a loose reference
// file first, then the packed references.
#pragma once

#include <optional>
#include <string_view>

#include "git/object/ref.h"
#include "git/repository/repository.h"

namespace kelvora::git {

// The Ref of a full reference name, from its loose file or else from
// packed-refs; a symbolic file ("ref: refs/...") is followed a few steps.
// Absent when a name is not accepted, is not under "refs/", is stored
// nowhere or the symbolic steps go round. Throws the refFromHex errors for a
// corrupt file.
std::optional<Ref> lookupFullRefName(Git& git, std::string_view fullName);

// The Ref of a name in the git directory itself ("ORIG_HEAD"), a symbolic
// one followed through lookupFullRefName. Absent when the name holds a
// separator or is not accepted, the file is missing, or it does not start
// with 40 hex digits.
std::optional<Ref> lookupRootRefName(Git& git, std::string_view name);

// The commit HEAD stands for: a symbolic HEAD ("ref: refs/...") through
// lookupFullRefName, a detached HEAD from its 40 hex digits. Absent for an
// unborn branch (fresh `git init`), a target outside refs/ or not accepted,
// and a first line that is not hexadecimal. Throws FatalError when HEAD
// cannot be read, holds "ref: " and nothing more, or is hex of a wrong length.
std::optional<Ref> readHeadFile(Git& git);

}  // namespace kelvora::git
