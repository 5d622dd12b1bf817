#include "git/repository/revision_lookup.h"

#include <string>

#include "git/repository/commit_reader.h"
#include "git/repository/head.h"
#include "git/repository/object_store.h"
#include "git/refs/ref_names.h"
#include "git/graph/visited_commits.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kTagsPrefix = "refs/tags/";
constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kRemotesPrefix = "refs/remotes/";

// The parents of the commit `ref` names (through tags, shallow boundary
// commits without parents); absent when it is missing or no commit.
std::optional<std::vector<Ref>> commitParents(Git& git, const Ref& ref) {
  std::optional<ReadCommit> commit = readCommit(git, ref);
  if (!commit) return std::nullopt;
  return std::move(commit->info.commitParents);
}

std::optional<Ref> namedReference(Git& git, const std::string& name) {
  if (!isAcceptedRefName(name)) return std::nullopt;
  std::vector<std::string_view> folders{kTagsPrefix, kHeadsPrefix};
  if (name.find('/') != std::string::npos) folders.push_back(kRemotesPrefix);
  for (std::string_view folder : folders) {
    if (auto ref = lookupFullRefName(git, std::string(folder) + name)) return ref;
  }
  return std::nullopt;
}

// Whether applying `modifiers` starts by reading an object; one that does
// not names nothing without looking at the base at all.
bool firstModifierReads(const std::vector<RevModifier>& modifiers) {
  if (modifiers.empty()) return true;  // the caller uses the base itself
  if (auto* parent = std::get_if<RevModParent>(&modifiers.front())) return parent->count >= 1;
  if (auto* first = std::get_if<RevModParentFirstN>(&modifiers.front())) return first->count >= 1;
  return false;
}

}  // namespace

std::optional<Ref> nthParent(Git& git, int32_t n, const Ref& ref) {
  if (n < 1) return std::nullopt;
  std::optional<std::vector<Ref>> parents = commitParents(git, ref);
  if (!parents || static_cast<size_t>(n) > parents->size()) return std::nullopt;
  return (*parents)[static_cast<size_t>(n) - 1];
}

std::optional<Ref> nthFirstParentAncestor(Git& git, int32_t n, const Ref& ref) {
  if (n < 1) return std::nullopt;
  Ref current = ref;
  VisitedCommits passed;
  for (int32_t step = 0; step < n; ++step) {
    passed.visit(current);
    std::optional<Ref> parent = nthParent(git, 1, current);
    if (!parent) return std::nullopt;
    current = *parent;
  }
  return current;
}

std::optional<Ref> applyRevisionModifiers(Git& git, const std::vector<RevModifier>& modifiers, const Ref& ref) {
  std::optional<Ref> current = ref;
  for (const RevModifier& modifier : modifiers) {
    if (auto* parent = std::get_if<RevModParent>(&modifier)) {
      current = nthParent(git, parent->count, *current);
    } else if (auto* first = std::get_if<RevModParentFirstN>(&modifier)) {
      current = nthFirstParentAncestor(git, first->count, *current);
    } else {
      current = std::nullopt;  // "@{...}" forms are recognised but not supported
    }
    if (!current) return std::nullopt;
  }
  return current;
}

std::optional<Ref> lookupRevision(Git& git, const Revision& revision) {
  if (!revision.rest.empty()) return std::nullopt;
  std::optional<Ref> base = namedReference(git, revision.baseName);
  if (!base) {
    if (!firstModifierReads(revision.modifiers)) return std::nullopt;
    std::vector<Ref> matches = findReferencesWithPrefix(git, revision.baseName);
    if (matches.size() == 1) {
      base = matches.front();
    } else if (revision.baseName.size() == kRefHexDigits && isAllHexText(revision.baseName)) {
      base = refFromHexString(revision.baseName);
    } else {
      return std::nullopt;  // no name, no object: the caller's message names the text
    }
  }
  return applyRevisionModifiers(git, revision.modifiers, *base);
}

}  // namespace kelvora::git
