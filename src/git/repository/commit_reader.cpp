#include "git/repository/commit_reader.h"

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

std::optional<ReadCommit> CommitReader::read(const Ref& ref) const {
  Ref at = ref;
  for (int level = 0; level <= kMaxTagLevels; ++level) {
    std::optional<ObjectInfo> raw = getObjectRaw(git_, at, Expected::CommitOrTag);
    if (!raw) return std::nullopt;
    const bool cut = raw->oiData.size() < raw->oiHeader.size;
    std::optional<Object> object = objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
    if (!object) return std::nullopt;
    if (auto* commit = std::get_if<Commit>(&*object); commit && cut) {
      commit->info.commitMessage += cutMark(raw->oiHeader.size);
    }
    if (auto* tag = std::get_if<Tag>(&*object)) {
      at = tag->info.tagRef;
      continue;
    }
    auto* commit = std::get_if<Commit>(&*object);
    if (!commit) return std::nullopt;
    ReadCommit out{at, std::move(commit->info)};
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

std::optional<ReadCommit> readCommit(Git& git, const Ref& ref) { return CommitReader(git).read(ref); }

}  // namespace kelvora::git
