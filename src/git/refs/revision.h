// Revision expressions as users and the browser write them: a base name (a
// branch, tag, remote branch, or hex object name or prefix) followed by
// parent steps and peels, as git writes them. Pure text processing;
// resolution against a repository lives in revision_lookup.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvora::git {

// "^" with an optional count (no digits: 1): the count-th parent; "^0" is
// the commit itself.
struct RevModParent {
  int32_t count = 1;
  bool operator==(const RevModParent&) const = default;
};
// "~" with an optional count (no digits: 1): that many steps along first
// parents; "~0" is the commit itself.
struct RevModParentFirstN {
  int32_t count = 1;
  bool operator==(const RevModParentFirstN&) const = default;
};
// "@{tree}", "@{commit}" or "@{blob}": recognised, names nothing (git reads
// every "@{...}" from the reflog).
struct RevModAtType {
  std::string text;
  bool operator==(const RevModAtType&) const = default;
};
// "@{...}" with any other body: recognised, names nothing.
struct RevModAtDate {
  std::string text;
  bool operator==(const RevModAtDate&) const = default;
};
// Never produced by the parser; kept so the set of modifiers is complete.
struct RevModAtN {
  int32_t count = 0;
  bool operator==(const RevModAtN&) const = default;
};
// "^{type}": the object peeled to that type ("commit", "tree", "blob",
// "tag", "object"); "^{}" (empty type) follows tags to what they tag; a body
// starting with "/" is git's search by message.
struct RevModPeel {
  std::string type;
  bool operator==(const RevModPeel&) const = default;
};

using RevModifier =
    std::variant<RevModParent, RevModParentFirstN, RevModAtType, RevModAtDate, RevModAtN, RevModPeel>;

// The base name runs up to the first "^", "~" or "@{": a reference name may
// hold "@" (never "@{"), as git's reference names do.
struct Revision {
  std::string baseName;
  std::vector<RevModifier> modifiers;
  // Text after the last recognised modifier (including a count too large
  // for 32 bits). A revision with a rest names nothing: resolving a prefix
  // of what the user wrote would silently answer a different question.
  std::string rest;
  bool operator==(const Revision&) const = default;
};

// Parses any text into a Revision; never fails (unrecognised text ends up in `rest`).
Revision revisionFromString(std::string_view text);

// Debug text of one modifier: `RevModParent 2`, `RevModParent (-5)` when
// wrapped as an argument, `RevModAtType "tree"`.
std::string showRevModifier(const RevModifier& modifier);
// Debug text of a list: "[" then the modifiers joined by "," then "]".
std::string showRevModifiers(const std::vector<RevModifier>& modifiers);
// Debug text `Revision "base" [..]`; a non-empty rest follows as ` "rest"`.
std::string showRevision(const Revision& revision);

}  // namespace kelvora::git
