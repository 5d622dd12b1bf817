// The object model shared by the whole repository reader: decoded objects
// (tree, blob, commit, tag), objects as read from storage before decoding,
// delta base pointers, storage locations and packed-refs entries. All plain
// values; equality compares constructor, then fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "git/object/object_type.h"
#include "git/object/ref.h"

namespace kelvora::git {

// One person line of a commit or tag: name, mail (no angle brackets), seconds
// since the epoch, and the zone as one signed decimal number (+0100 is 100).
struct CommitAuthor {
  std::string authorName;
  std::string authorMail;
  // 64-bit so that dates after 2038 read as written.
  int64_t authorTimestamp = 0;
  int32_t authorTimezone = 0;
  bool operator==(const CommitAuthor&) const = default;
};

struct CommitInfo {
  Ref commitTree;
  std::vector<Ref> commitParents;  // in the order of the "parent " lines
  CommitAuthor commitAuthor;
  CommitAuthor commitCommitter;
  std::string commitMessage;  // every byte after the blank line
  bool operator==(const CommitInfo&) const = default;
};

// Note the field names: tagBlob holds the tag's name and tagName the tagger.
struct TagInfo {
  Ref tagRef;
  ObjectType tagObjectType = ObjectType::TypeCommit;
  std::string tagBlob;
  CommitAuthor tagName;  // empty for old tags without a tagger line
  std::string tagS;
  bool operator==(const TagInfo&) const = default;
};

struct TreeEntry {
  int32_t mode = 0;  // the value of the octal digits: 100644 is 33188
  std::string name;
  Ref ref;
  bool operator==(const TreeEntry&) const = default;
};

struct Tree {
  std::vector<TreeEntry> entries;  // in stored order
  bool operator==(const Tree&) const = default;
};
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};
struct Commit {
  CommitInfo info;
  bool operator==(const Commit&) const = default;
};
struct Tag {
  TagInfo info;
  bool operator==(const Tag&) const = default;
};
using Object = std::variant<Tree, Blob, Commit, Tag>;

// The empty tree: the old side of a root commit's tree diff.
inline Tree emptyTree() { return Tree{}; }

// Delta base named by its object name (pack type 7).
struct PtrRef {
  Ref ref;
  bool operator==(const PtrRef&) const = default;
};
// Delta base at this distance before the delta entry's first byte, same pack (type 6).
struct PtrOfs {
  uint64_t distance = 0;
  bool operator==(const PtrOfs&) const = default;
};
using ObjectPtr = std::variant<PtrRef, PtrOfs>;

// Kind, recorded size and delta base; a delta kind or a base occurs only
// for bytes that are still an unresolved delta.
struct ObjectHeader {
  ObjectType type = ObjectType::TypeBlob;
  uint64_t size = 0;
  std::optional<ObjectPtr> ptr;
  bool operator==(const ObjectHeader&) const = default;
};

// An object as read from storage, before it is decoded into an Object.
struct ObjectInfo {
  ObjectHeader oiHeader;
  std::string oiData;  // inflated and, for a resolved delta, applied
  std::vector<ObjectPtr> oiChains;  // bases followed, outermost first; empty for loose objects
  bool operator==(const ObjectInfo&) const = default;
};

// Where an object is stored.
struct NotFound {
  bool operator==(const NotFound&) const = default;
};
struct Loose {
  Ref ref;
  bool operator==(const Loose&) const = default;
};
// In the pack "pack-<hex of pack>.pack" at byte `offset`.
struct Packed {
  Ref pack;
  uint64_t offset = 0;
  bool operator==(const Packed&) const = default;
};
using ObjectLocation = std::variant<NotFound, Loose, Packed>;

// Entries of the packed-refs file.
struct RefLocal {  // refs/heads/<name>
  Ref ref;
  std::string name;
  bool operator==(const RefLocal&) const = default;
};
struct RefOther {  // refs/remotes/<name> with no branch part
  Ref ref;
  std::string name;
  bool operator==(const RefOther&) const = default;
};
struct RefTag {  // refs/tags/<name>
  Ref ref;
  std::string name;
  bool operator==(const RefTag&) const = default;
};
struct RefRemote {  // refs/remotes/<remote>/<branch>..., one entry per run of lines
  std::string remote;
  std::vector<std::pair<Ref, std::string>> branches;
  bool operator==(const RefRemote&) const = default;
};
using PackedRefKind = std::variant<RefLocal, RefOther, RefTag, RefRemote>;

// Blob of the remaining bytes: a blob body is never parsed, so this cannot fail.
inline Object blobParser(std::string_view bytes) { return Blob{std::string(bytes)}; }

}  // namespace kelvora::git
