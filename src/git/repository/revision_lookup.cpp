#include "git/repository/revision_lookup.h"

#include <algorithm>
#include <string>

#include "git/object/object_type.h"
#include "git/repository/commit_reader.h"
#include "git/repository/head.h"
#include "git/repository/object_store.h"
#include "git/repository/read_object.h"
#include "git/refs/ref_names.h"
#include "git/graph/visited_commits.h"

namespace kelvora::git {
namespace {

constexpr std::string_view kHeadName = "HEAD";
constexpr std::string_view kHeadShorthand = "@";
constexpr std::string_view kRemotesPrefix = "refs/remotes/";
// git's order of places for a short name; "" is the name as written (refs/...).
constexpr std::string_view kRulePrefixes[] = {"", "refs/", "refs/tags/", "refs/heads/", kRemotesPrefix};
// The digits a candidate is shown with at least, as git abbreviates.
constexpr size_t kShownDigits = 7;

constexpr std::string_view kReflogNotRead = "needs the reflog (\"@{...}\"), which is not read";
constexpr std::string_view kSearchNotRead = "searches commit messages (\"^{/...}\"), which is not supported";
constexpr std::string_view kMissingObject = "names an object that is not in the repository";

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

std::string lowerHex(std::string_view hex) {
  std::string out(hex);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The type word of the object `ref` names; absent when it is stored nowhere.
std::optional<std::string_view> typeWordOf(Git& git, const Ref& ref) {
  std::optional<ObjectInfo> raw = getObjectRaw(git, ref);
  if (!raw) return std::nullopt;
  return objectTypeWord(raw->oiHeader.type);
}

// Tags followed to the object they end at ("^{}"), as far as git follows them.
Ref throughTags(Git& git, Ref ref) {
  for (int level = 0; level < kMaxTagLevels; ++level) {
    std::optional<Object> object = readObject(git, ref, Expected::CommitOrTag);
    if (!object || !std::holds_alternative<Tag>(*object)) break;
    ref = std::get<Tag>(*object).info.tagRef;
  }
  return ref;
}

// Why `ref` names no commit, for the message.
std::string notACommit(Git& git, const Ref& ref) {
  Ref end = throughTags(git, ref);
  std::optional<std::string_view> word = typeWordOf(git, end);
  if (!word) return std::string(kMissingObject);
  return "names a " + std::string(*word) + ", not a commit";
}

// The shortest hex form, of at least kShownDigits and the prefix's length,
// that tells the listed candidates apart.
size_t shownDigits(const std::vector<Ref>& candidates, size_t typed) {
  size_t digits = std::max(kShownDigits, typed);
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      std::string a = refToHexString(candidates[i]), b = refToHexString(candidates[j]);
      size_t same = 0;
      while (same < a.size() && a[same] == b[same]) ++same;
      digits = std::max(digits, same + 1);
    }
  }
  return std::min(digits, kRefHexDigits);
}

std::string ambiguity(Git& git, const std::vector<Ref>& candidates, size_t typed) {
  std::vector<Ref> listed(candidates.begin(),
                          candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), kListedCandidates)));
  size_t digits = shownDigits(listed, typed);
  std::string out = "is ambiguous: ";
  for (size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) out += ", ";
    out += refToHexString(listed[i]).substr(0, digits);
    std::optional<std::string_view> word = typeWordOf(git, listed[i]);
    if (word) out += " " + std::string(*word);
  }
  if (candidates.size() > listed.size()) out += ", ...";
  return out;
}

// The object an abbreviation names in commit context: the only object it
// starts, else the only commit (or tag of a commit) among them.
RevisionLookup abbreviated(const CommitReader& commits, std::string_view name) {
  Git& git = commits.git();
  if (name.size() < kMinAbbreviation || name.size() >= kRefHexDigits || !isAllHexText(name)) return {};
  std::string prefix = lowerHex(name);
  std::vector<Ref> candidates = findReferencesWithPrefix(git, prefix);
  if (candidates.empty()) return {};
  if (candidates.size() == 1) return {candidates.front(), {}};
  std::vector<Ref> committish;
  for (const Ref& candidate : candidates) {
    if (commits.read(candidate)) committish.push_back(candidate);
  }
  if (committish.size() == 1) return {committish.front(), {}};
  return {std::nullopt, ambiguity(git, committish.empty() ? candidates : committish, prefix.size())};
}

RevisionLookup failure(std::string reason) { return {std::nullopt, std::move(reason)}; }

// One step of the expression from the object `at` (the "@{...}" forms are
// refused before any step).
RevisionLookup step(const CommitReader& commits, const RevModifier& modifier, const Ref& at) {
  Git& git = commits.git();
  if (auto* peel = std::get_if<RevModPeel>(&modifier)) {
    const std::string& type = peel->type;
    if (type.starts_with('/')) return failure(std::string(kSearchNotRead));
    if (type.empty()) return {throughTags(git, at), {}};
    if (type == "object") {
      if (!typeWordOf(git, at)) return failure(std::string(kMissingObject));
      return {at, {}};
    }
    if (type == "tag") {
      std::optional<std::string_view> word = typeWordOf(git, at);
      if (!word) return failure(std::string(kMissingObject));
      if (*word != "tag") return failure("names a " + std::string(*word) + ", not a tag");
      return {at, {}};
    }
    if (type == "tree" || type == "blob") return failure("asks for a " + type + ", not a commit");
    if (type != "commit") return {};
    std::optional<ReadCommit> commit = commits.read(at);
    if (!commit) return failure(notACommit(git, at));
    return {commit->ref, {}};
  }
  std::optional<ReadCommit> commit = commits.read(at);
  if (!commit) return failure(notACommit(git, at));
  if (auto* parent = std::get_if<RevModParent>(&modifier)) {
    if (parent->count == 0) return {commit->ref, {}};
    const std::vector<Ref>& parents = commit->info.commitParents;
    if (parent->count < 0 || static_cast<size_t>(parent->count) > parents.size()) return {};
    return {parents[static_cast<size_t>(parent->count) - 1], {}};
  }
  // Only first parents are needed on the way: a long walk reads no messages.
  int32_t count = std::get<RevModParentFirstN>(modifier).count;
  LineRounds passed;
  for (; count > 0; --count) {
    passed.visit(commit->ref);
    if (commit->info.commitParents.empty()) return {};
    commit = commits.readFirstParentLinks(commit->info.commitParents.front());
    if (!commit) return {};
  }
  return {commit->ref, {}};
}

}  // namespace

RevisionLookup lookupRevision(Git& git, const Revision& revision) {
  // The reflog forms are refused before any lookup: no other reading of them is right.
  for (const RevModifier& modifier : revision.modifiers) {
    if (!std::holds_alternative<RevModParent>(modifier) && !std::holds_alternative<RevModParentFirstN>(modifier) &&
        !std::holds_alternative<RevModPeel>(modifier)) {
      return failure(std::string(kReflogNotRead));
    }
  }
  if (!revision.rest.empty()) return {};
  // Forty hex digits are an object name before any reference, as git reads them.
  RevisionLookup at;
  if (revision.baseName.size() == kRefHexDigits && isAllHexText(revision.baseName)) {
    at.commit = refFromHexString(revision.baseName);
  } else {
    at.commit = namedReference(git, revision.baseName);
  }
  const CommitReader commits(git);
  if (!at.commit) at = abbreviated(commits, revision.baseName);
  if (!at.commit) return at;
  for (const RevModifier& modifier : revision.modifiers) {
    at = step(commits, modifier, *at.commit);
    if (!at.commit) return at;
  }
  return step(commits, RevModPeel{"commit"}, *at.commit);
}

}  // namespace kelvora::git
