#include "query/core/branch_list.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <variant>

#include "git/io/file_system.h"
#include "git/layout/git_dir_paths.h"
#include "git/refs/packed_refs_cache.h"
#include "git/refs/ref_listing.h"
#include "text/names.h"

namespace kelvora::query {
namespace {

constexpr std::string_view kLocalGroup = "local";
constexpr std::string_view kOthersGroup = "/others/";
constexpr std::string_view kHeadsPrefix = "refs/heads/";
constexpr std::string_view kTagsPrefix = "refs/tags/";
constexpr std::string_view kRemotesPrefix = "refs/remotes/";
// A remote's default-branch pointer, not a branch of its own.
constexpr std::string_view kRemoteHead = "HEAD";

// Reply text of a reference name: names are bytes, shown by the one name rule.
std::string refNameText(std::string_view name) { return text::nameText(name); }

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

// Collects the loose names first, so packed entries they override can be left out.
class Listing {
 public:
  // Loose references of one folder, remembered by their full names.
  void addLoose(std::vector<BranchInfo>& into, std::string_view prefix, std::string_view shownPrefix,
                std::vector<git::LooseRef> refs) {
    for (git::LooseRef& ref : refs) {
      looseNames_.insert(joined(prefix, ref.name));
      into.push_back({refNameText(joined(shownPrefix, ref.name)), ref.ref});
    }
  }

  // A packed reference unless a loose file of the same full name overrides it.
  void addPacked(std::vector<BranchInfo>& into, std::string_view prefix, std::string_view name,
                 const git::Ref& ref) const {
    if (looseNames_.contains(joined(prefix, name))) return;
    into.push_back({refNameText(name), ref});
  }

 private:
  std::unordered_set<std::string> looseNames_;
};

}  // namespace

std::vector<RemoteBranches> branchList(git::Git& git) {
  const std::string& gitDir = git.repositoryPath();
  Listing listing;

  std::vector<BranchInfo> looseHeads, looseTags, looseOthers;
  // Tools that drop empty folders leave a repository without refs/heads or
  // refs/tags, which git reads: its branches and tags are all packed then.
  if (git::folderExists(git::headsPath(gitDir))) listing.addLoose(looseHeads, kHeadsPrefix, "", git::headRefs(gitDir));
  if (git::folderExists(git::tagsPath(gitDir))) listing.addLoose(looseTags, kTagsPrefix, "", git::tagRefs(gitDir));
  std::vector<RemoteBranches> remoteGroups;
  if (git::folderExists(git::remotesPath(gitDir))) {
    for (const std::string& remote : git::remoteList(gitDir)) {
      std::vector<git::LooseRef> refs = git::remoteBranchRefs(gitDir, remote);
      std::erase_if(refs, [](const git::LooseRef& ref) { return ref.name == kRemoteHead; });
      RemoteBranches group{refNameText(remote), {}};
      listing.addLoose(group.remoteBranches, joined(joined(kRemotesPrefix, remote), "/"), joined(remote, "/"),
                       std::move(refs));
      remoteGroups.push_back(std::move(group));
    }
    listing.addLoose(looseOthers, kRemotesPrefix, "", git::remoteFileRefs(gitDir));
  }

  std::shared_ptr<const git::PackedRefs> packed = git.packedRefsCache().get(gitDir);
  RemoteBranches local{std::string(kLocalGroup), {}};
  RemoteBranches others{std::string(kOthersGroup), {}};
  std::vector<BranchInfo> packedTags;
  for (const git::PackedRefKind& entry : packed->entries) {
    if (auto* head = std::get_if<git::RefLocal>(&entry)) {
      listing.addPacked(local.remoteBranches, kHeadsPrefix, head->name, head->ref);
    } else if (auto* tag = std::get_if<git::RefTag>(&entry)) {
      listing.addPacked(packedTags, kTagsPrefix, tag->name, tag->ref);
    } else if (auto* other = std::get_if<git::RefOther>(&entry)) {
      listing.addPacked(others.remoteBranches, kRemotesPrefix, other->name, other->ref);
    } else if (auto* remote = std::get_if<git::RefRemote>(&entry)) {
      // A remote keeps one group: a clone's loose folder (often holding only
      // HEAD) and its packed branches meet in it.
      std::string name = refNameText(remote->remote);
      auto known = std::find_if(remoteGroups.begin(), remoteGroups.end(),
                                [&](const RemoteBranches& group) { return group.remoteName == name; });
      RemoteBranches fresh{name, {}};
      RemoteBranches& group = known == remoteGroups.end() ? fresh : *known;
      std::string remoteSlash = joined(remote->remote, "/");
      for (const auto& [ref, branch] : remote->branches) {
        listing.addPacked(group.remoteBranches, kRemotesPrefix, joined(remoteSlash, branch), ref);
      }
      if (known == remoteGroups.end() && !fresh.remoteBranches.empty()) remoteGroups.push_back(std::move(fresh));
    }
  }

  local.remoteBranches.insert(local.remoteBranches.end(), looseHeads.begin(), looseHeads.end());
  local.remoteBranches.insert(local.remoteBranches.end(), packedTags.begin(), packedTags.end());
  local.remoteBranches.insert(local.remoteBranches.end(), looseTags.begin(), looseTags.end());
  others.remoteBranches.insert(others.remoteBranches.end(), looseOthers.begin(), looseOthers.end());

  std::vector<RemoteBranches> groups;
  groups.reserve(remoteGroups.size() + 2);
  groups.push_back(std::move(local));
  for (RemoteBranches& group : remoteGroups) groups.push_back(std::move(group));
  groups.push_back(std::move(others));
  return groups;
}

}  // namespace kelvora::query
