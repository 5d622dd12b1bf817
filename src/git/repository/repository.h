// The open repository: the git directory and the caches shared by every
// connection thread. Each cache guards itself: a short lock while a cached
// value is looked up or swapped, never while a reader reads a file, so
// readers of different objects do not wait for each other (only threads
// listing the pack folder at the same moment wait for one another). Locks
// are scoped, so an error releases them.
#pragma once

#include <memory>
#include <string>

#include "git/graph/commit_graph.h"
#include "git/graph/commit_links.h"
#include "git/store/delta_base_cache.h"
#include "git/index/index_cache.h"
#include "git/store/loose_folders.h"
#include "git/store/object_lookup.h"
#include "git/store/pack_set.h"
#include "git/refs/packed_refs_cache.h"
#include "git/graph/shallow.h"
#include "git/index/stat_id_cache.h"
#include "git/store/tree_cache.h"

namespace kelvora::git {

class Git {
 public:
  // Opens the repository at the git directory `repositoryPath`; touches no
  // file and cannot fail (problems appear when files are read).
  explicit Git(std::string repositoryPath);
  ~Git();
  Git(const Git&) = delete;
  Git& operator=(const Git&) = delete;

  // The git directory.
  const std::string& repositoryPath() const { return repositoryPath_; }
  // The parsed packed-refs file, re-read whenever it changed.
  PackedRefsCache& packedRefsCache() { return packedRefs_; }
  // The usable packs, listed again whenever a lookup misses them all.
  PackSet& packSet() { return packs_; }
  // Recently rebuilt delta bases, bounded in bytes.
  DeltaBaseCache& deltaBaseCache() { return deltaBases_; }
  // Which loose object folders exist, to skip opening absent loose files.
  LooseFolders& looseFolders() { return looseFolders_; }
  // Where objects are read from, in the store's lookup order.
  ObjectSources objectSources() { return ObjectSources{repositoryPath_, looseFolders_, packs_, deltaBases_}; }
  // Parsed trees, bounded in bytes (read them through readTree).
  TreeCache& treeCache() { return trees_; }
  // The boundary commits of a shallow clone, re-read whenever the file changed.
  ShallowCache& shallowCache() { return shallow_; }
  // git's commit-graph file, re-read whenever it changed.
  CommitGraphCache& commitGraphCache() { return commitGraph_; }
  // Root tree and first parent of commits that walks without that file read.
  CommitLinkTable& commitLinks() { return commitLinks_; }
  // Object names of working-copy files by their file-system stamp.
  StatIdCache& statIdCache() { return statIds_; }
  // git's index file, the second source of those names.
  IndexCache& indexCache() { return index_; }

 private:
  std::string repositoryPath_;
  PackedRefsCache packedRefs_;
  PackSet packs_;
  DeltaBaseCache deltaBases_;
  LooseFolders looseFolders_;
  TreeCache trees_;
  ShallowCache shallow_;
  CommitGraphCache commitGraph_;
  CommitLinkTable commitLinks_;
  StatIdCache statIds_;
  IndexCache index_;
};

// The current packed references; none when packed-refs is missing or does not parse.
std::vector<PackedRefKind> getPackedRefs(Git& git);

}  // namespace kelvora::git
