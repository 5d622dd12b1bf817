/*
 * Sets up the repository's shared state and copies packed references out of their cache, so
 * callers own the list.
 */
#include "git/repository/repository.h"

#include "git/io/allocator_tuning.h"

namespace kelvora::git {

Git::Git(std::string repositoryPath) : repositoryPath_(std::move(repositoryPath)) { tuneAllocatorForObjects(); }

Git::~Git() = default;

std::vector<PackedRefKind> getPackedRefs(Git& git) { return git.packedRefsCache().get(git.repositoryPath())->entries; }

}  // namespace kelvora::git
