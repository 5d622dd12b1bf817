#include "git/repository/commit_reader.h"

#include "git/object/commit_body.h"
#include "git/object/object_from_raw.h"
#include "git/repository/missing_object.h"
#include "git/repository/object_store.h"
#include "git/repository/read_object.h"

namespace kelvora::git {

CommitReader::CommitReader(Git& git) : git_(git), shallow_(git.shallowCache().get(git.repositoryPath())) {}

namespace {

// The mark that ends a message whose commit was cut (kMaxCommitRead).
std::string cutMark(uint64_t declared) {
  return "\n[... cut: the commit holds " + std::to_string(declared) + " bytes, its first " +
         std::to_string(kMaxCommitRead) + " are shown]\n";
}

}  // namespace

// Follows tags from `ref` to a commit and makes its CommitInfo with `parse`
// (the body to an optional CommitInfo); `markCut` ends the message of a
// commit read only in part with the cut mark.
template <class ParseCommit>
std::optional<ReadCommit> CommitReader::follow(const Ref& ref, const ParseCommit& parse, bool markCut) const {
  Ref at = ref;
  for (int level = 0; level <= kMaxTagLevels; ++level) {
    std::optional<ObjectInfo> raw = getObjectRaw(git_, at, Expected::CommitOrTag);
    if (!raw || raw->oiHeader.ptr) return std::nullopt;
    if (raw->oiHeader.type == ObjectType::TypeTag) {
      std::optional<Object> tag = objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
      if (!tag) return std::nullopt;
      at = std::get<Tag>(*tag).info.tagRef;
      continue;
    }
    if (raw->oiHeader.type != ObjectType::TypeCommit) return std::nullopt;
    std::optional<CommitInfo> info = parse(raw->oiData);
    if (!info) return std::nullopt;
    if (markCut && raw->oiData.size() < raw->oiHeader.size) info->commitMessage += cutMark(raw->oiHeader.size);
    ReadCommit out{at, std::move(*info)};
    if (shallow_->contains(at)) out.info.commitParents.clear();
    return out;
  }
  return std::nullopt;
}

std::optional<ReadCommit> CommitReader::readParent(const Ref& ref) const {
  std::optional<ReadCommit> commit = read(ref);
  // Only a failed read asks where the object is: no cost on the walks.
  if (!commit && std::holds_alternative<NotFound>(findReference(git_, ref))) throw MissingObject("commit", ref);
  return commit;
}

std::optional<ReadCommit> CommitReader::read(const Ref& ref) const {
  return follow(ref, [](std::string_view body) -> std::optional<CommitInfo> {
    std::optional<Object> commit = commitParser(body);
    if (!commit) return std::nullopt;
    return std::move(std::get<Commit>(*commit).info);
  }, true);
}

std::optional<ReadCommit> CommitReader::readLinks(const Ref& ref) const { return follow(ref, commitLinksParser, false); }

std::optional<ReadCommit> CommitReader::readFirstParentLinks(const Ref& ref) const {
  // A shallow commit is read without parents; the table keeps the parents
  // stored, so it is asked only for the others.
  const bool shallow = shallow_->contains(ref);
  CommitLinkTable& table = git_.commitLinks();
  if (!shallow) {
    if (std::optional<CommitLinks> kept = table.find(ref)) {
      ReadCommit out{ref, {}};
      out.info.commitTree = kept->tree;
      if (kept->firstParent) {
        out.info.commitParents.push_back(*kept->firstParent);
        table.prefetch(*kept->firstParent);
      }
      return out;
    }
  }
  std::optional<ReadCommit> read = readLinks(ref);
  if (!read) return std::nullopt;
  std::vector<Ref>& parents = read->info.commitParents;
  if (parents.size() > 1) parents.resize(1);
  // A tag names its commit under another name: only a commit's own name goes in.
  if (!shallow && read->ref == ref) {
    table.insert(ref, CommitLinks{read->info.commitTree, parents.empty() ? std::nullopt : std::optional(parents[0])});
  }
  if (!parents.empty()) table.prefetch(parents[0]);
  return read;
}

std::optional<ReadCommit> readCommit(Git& git, const Ref& ref) { return CommitReader(git).read(ref); }

}  // namespace kelvora::git
