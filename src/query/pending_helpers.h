// Temporary: small versions of helpers that arrive with the commit queries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "git/commit_reader.h"
#include "git/revision_lookup.h"
#include "query/commit_queries.h"
#include "query/records.h"
#include "query/result.h"
#include "text/utf8.h"

namespace kelvora::query {

// nullRef comes with the commit queries.

inline CommitOverview overviewOfCommit(const Ref& ref, const git::CommitInfo& info) {
  // Commit text in git can be in any encoding, so the message and author name are made valid
  // UTF-8, while the parents and timestamp pass through as they are.
  return CommitOverview{info.commitParents, text::toValidUtf8(info.commitMessage), ref,
                        text::toValidUtf8(info.commitAuthor.authorName), info.commitAuthor.authorTimestamp};
}

// When readCommit gives nothing, the answer is a failure naming the ref in hex.
inline Result<CommitOverview> commitOverviewOf(git::Git& git, const Ref& ref) {
  std::optional<git::ReadCommit> commit = git::readCommit(git, ref);
  if (!commit) return fail("Invalid parent " + git::refToHexString(ref));
  return overviewOfCommit(ref, commit->info);
}

inline Result<Ref> resolveRevision(git::Git& git, const std::string& revision) {
  std::optional<Ref> ref = git::lookupRevision(git, git::revisionFromString(revision));
  if (!ref) return fail("Can't resolve revision" + revision);
  return *ref;
}

inline constexpr size_t binaryProbeSize = 8192;
// Only the probe counts: a zero byte at offset 8191 makes the content binary, one at offset 8192
// does not. substr clamps to the end, so shorter content is fine and empty content is not binary.
inline bool isBinaryContent(std::string_view bytes) {
  return bytes.substr(0, binaryProbeSize).find('\0') != std::string_view::npos;
}

}  // namespace kelvora::query
