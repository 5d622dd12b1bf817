#include "git/repository/revision_lookup.h"

#include <string>

#include "git/repository/commit_reader.h"
#include "git/repository/head.h"
#include "git/repository/object_store.h"
#include "git/refs/ref_names.h"
#include "git/graph/visited_commits.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kHeadName = "HEAD";
constexpr std::string_view kHeadShorthand = "@";
constexpr std::string_view kRemotesPrefix = "refs/remotes/";
// git's order of places for a short name; "" is the name as written (refs/...).
constexpr std::string_view kRulePrefixes[] = {"", "refs/", "refs/tags/", "refs/heads/", kRemotesPrefix};

// The parents of the commit `ref` names (through tags, shallow boundary
// commits without parents); absent when it is missing or no commit.
std::optional<std::vector<Ref>> commitParents(Git& git, const Ref& ref) {
  std::optional<ReadCommit> commit = readCommit(git, ref);
  if (!commit) return std::nullopt;
  return std::move(commit->info.commitParents);
}

// Names git reads straight from the git directory ("HEAD", "ORIG_HEAD"):
// upper-case letters and "_" only, so no other file there is taken for one.
bool isRootRefName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

// The name looked up in git's own order (git rev-parse): the name itself
// (a full name under refs/, or a root name such as HEAD; "@" is HEAD), then
// refs/<name>, refs/tags/, refs/heads/, refs/remotes/ and the remote's HEAD.
// A name that is both a tag and a branch is the tag, as git takes it.
std::optional<Ref> namedReference(Git& git, const std::string& written) {
  const std::string name = written == kHeadShorthand ? std::string(kHeadName) : written;
  if (!isAcceptedRefName(name)) return std::nullopt;
  if (name == kHeadName) return readHeadFile(git);
  if (isRootRefName(name)) {
    if (auto ref = lookupRootRefName(git, name)) return ref;
  }
  for (std::string_view prefix : kRulePrefixes) {
    if (auto ref = lookupFullRefName(git, std::string(prefix) + name)) return ref;
  }
  return lookupFullRefName(git, std::string(kRemotesPrefix) + name + "/" + std::string(kHeadName));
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
  // Forty hex digits are an object name before any reference, as git reads them.
  std::optional<Ref> base;
  if (revision.baseName.size() == kRefHexDigits && isAllHexText(revision.baseName)) {
    base = refFromHexString(revision.baseName);
  } else {
    base = namedReference(git, revision.baseName);
  }
  if (!base) {
    if (!firstModifierReads(revision.modifiers)) return std::nullopt;
    std::vector<Ref> matches = findReferencesWithPrefix(git, revision.baseName);
    if (matches.size() != 1) return std::nullopt;  // unknown or ambiguous: the caller's message names the text
    base = matches.front();
  }
  return applyRevisionModifiers(git, revision.modifiers, *base);
}

}  // namespace kelvora::git
