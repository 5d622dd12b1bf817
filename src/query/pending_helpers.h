// Temporary: small versions of helpers that arrive with the commit queries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "git/object_from_raw.h"
#include "git/object_store.h"
#include "git/revision_lookup.h"
#include "query/commit_queries.h"
#include "query/records.h"
#include "query/result.h"
#include "text/utf8.h"

namespace kelvora::query {

// nullRef comes with the commit queries.

struct ReadCommit {
  Ref ref;
  git::CommitInfo info;
};

inline std::optional<ReadCommit> readCommitObject(git::Git& git, const Ref& ref) {
  Ref at = ref;
  for (int hop = 0; hop < 5; ++hop) {
    std::optional<git::ObjectInfo> raw = git::getObjectRaw(git, at);
    if (!raw) return std::nullopt;
    std::optional<git::Object> object = git::objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
    if (!object) return std::nullopt;
    if (auto* commit = std::get_if<git::Commit>(&*object)) return ReadCommit{at, std::move(commit->info)};
    auto* tag = std::get_if<git::Tag>(&*object);
    if (!tag) return std::nullopt;
    at = tag->info.tagRef;
  }
  return std::nullopt;
}

inline std::shared_ptr<const git::Tree> readTreeObject(git::Git& git, const Ref& ref) {
  std::optional<git::ObjectInfo> raw = git::getObjectRaw(git, ref);
  if (!raw) return nullptr;
  std::optional<git::Object> object = git::objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
  if (!object) return nullptr;
  auto* tree = std::get_if<git::Tree>(&*object);
  if (!tree) return nullptr;
  return std::make_shared<const git::Tree>(std::move(*tree));
}

inline CommitOverview overviewOfCommit(const Ref& ref, const git::CommitInfo& info) {
  return CommitOverview{info.commitParents, text::toValidUtf8(info.commitMessage), ref,
                        text::toValidUtf8(info.commitAuthor.authorName), info.commitAuthor.authorTimestamp};
}

inline Result<CommitOverview> commitOverviewOf(git::Git& git, const Ref& ref) {
  std::optional<ReadCommit> commit = readCommitObject(git, ref);
  if (!commit) return fail("Invalid parent " + git::refToHexString(ref));
  return overviewOfCommit(ref, commit->info);
}

inline Result<Ref> resolveRevision(git::Git& git, const std::string& revision) {
  std::optional<Ref> ref = git::lookupRevision(git, git::revisionFromString(revision));
  if (!ref) return fail("Can't resolve revision" + revision);
  return *ref;
}

inline constexpr size_t binaryProbeSize = 8192;
inline bool isBinaryContent(std::string_view bytes) {
  return bytes.substr(0, binaryProbeSize).find('\0') != std::string_view::npos;
}

inline std::string nameText(std::string_view bytes) {
  std::string valid = text::toValidUtf8(bytes);
  if (valid == bytes) return valid;
  std::string out;
  for (unsigned char c : bytes) text::appendUtf8(c, out);
  return out;
}

inline std::vector<std::string> nameSpellings(std::string_view component) {
  std::vector<std::string> out{std::string(component)};
  std::u32string chars = text::decodeUtf8Lenient(component);
  std::string latin;
  for (char32_t c : chars) {
    if (c > 0xFF) return out;
    latin += static_cast<char>(c);
  }
  if (latin != component) out.push_back(latin);
  return out;
}

}  // namespace kelvora::query
