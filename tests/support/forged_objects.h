// Loose objects stored under names that are not their hashes, as a damaged
// or hostile repository holds them: the only way git's objects can make a
// commit its own ancestor.
#pragma once

#include <string>

#include "support/fixture_repo.h"

namespace kelvora::testing {

// Stores `content` as a loose object of `type` under the 40-hex name `name`
// (written by git, then moved there); returns `name`.
std::string writeLooseObjectAs(FixtureRepo& repo, const std::string& name, const std::string& type,
                               const std::string& content);

// A commit body with `tree` and `parent`, in git's own form.
std::string commitBody(const std::string& tree, const std::string& parent, const std::string& message);

// A made-up name for forged objects: `digit` forty times.
std::string forgedName(char digit);

}  // namespace kelvora::testing
