// The reply records of every query: immutable values that a request handler
// turns into JSON through their descriptions. Texts are UTF-8 (the writer
// repairs any invalid byte by the one lenient rule); names of tree entries
// are made text by `nameText`. Fields stand in constructor order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "blame/blame_range.h"
#include "diff/diff_types.h"
#include "git/object/ref.h"

namespace kelvora::query {

using git::Ref;

// The short description of one commit.
struct CommitOverview {
  std::vector<Ref> overviewParents;  // "parent_commit", commit order; empty for a root
  std::string overviewMessage;       // "message"
  Ref overviewRef;                   // "key"
  std::string overviewAuthor;        // "author"
  // 64-bit so that dates after 2038 keep their value.
  std::int64_t overviewTimestamp = 0;  // "timestamp"
  friend bool operator==(const CommitOverview&, const CommitOverview&) = default;
};

// True when parents, message, ref, author and timestamp are all equal.
bool commitOverviewEq(const CommitOverview& a, const CommitOverview& b);

// One element of a tree diff. A tagged value: `children` is used by
// TreeElement only, `diff` by ModifyElement only; both are empty otherwise.
struct CommitTreeDiff {
  enum class Variant : std::uint8_t {
    AddElement,
    DelElement,
    NeutralElement,
    TreeElement,
    ModifyElement,
    ModifyBinaryElement,
  };
  Variant variant = Variant::NeutralElement;
  std::string name;  // the entry's name; flattened lists hold "/dir/sub/name"
  Ref ref;
  std::vector<CommitTreeDiff> children;
  std::vector<diff::DiffWithContext> diff;
  // A ModifyElement listed without lines because a side is above what a view
  // shows (kMaxShownSize or kMaxShownLines): that side's size in bytes, so
  // the page can say why; 0 otherwise.
  std::int64_t tooLargeSize = 0;
  friend bool operator==(const CommitTreeDiff&, const CommitTreeDiff&) = default;
};

CommitTreeDiff makeAddElement(std::string name, Ref ref);
CommitTreeDiff makeDelElement(std::string name, Ref ref);
CommitTreeDiff makeNeutralElement(std::string name, Ref ref);
CommitTreeDiff makeTreeElement(std::string name, Ref ref, std::vector<CommitTreeDiff> children);
CommitTreeDiff makeModifyElement(std::string name, Ref ref, std::vector<diff::DiffWithContext> diff);
CommitTreeDiff makeModifyBinaryElement(std::string name, Ref ref);
// A modification listed without lines, a side being `size` bytes and too large to show.
CommitTreeDiff makeTooLargeElement(std::string name, Ref ref, std::uint64_t size);

// One commit with its parents and its changed files; also a comparison of
// two revisions or the working directory (then `detailRef` is the null ref).
struct CommitDetail {
  std::string detailMessage;                  // "message"
  std::vector<CommitOverview> detailParents;  // "parents_sha"
  Ref detailRef;                              // "key"
  std::int64_t detailTimestamp = 0;           // "timestamp"
  std::int32_t detailTimezone = 0;            // "timezone"
  std::string detailAuthor;                   // "author"
  std::vector<CommitTreeDiff> detailChanges;  // "file_changes"
  friend bool operator==(const CommitDetail&, const CommitDetail&) = default;
};

struct BranchInfo {
  std::string branchName;  // "name"
  Ref branchRef;           // "key"
  friend bool operator==(const BranchInfo&, const BranchInfo&) = default;
};

struct RemoteBranches {
  std::string remoteName;                  // "name"
  std::vector<BranchInfo> remoteBranches;  // "branches"
  friend bool operator==(const RemoteBranches&, const RemoteBranches&) = default;
};

struct CommitPath {
  Ref pathCommit;                  // "commit"
  std::vector<Ref> pathParents;    // "parent_commit"
  std::string pathMessage;         // "message"
  std::int64_t pathTimestamp = 0;  // "timestamp"
  std::int32_t pathTimezone = 0;   // "timezone"
  std::string pathAuthor;          // "author"
  friend bool operator==(const CommitPath&, const CommitPath&) = default;
};

struct ParentFile {
  std::string parentFileData;                     // "data"
  bool parentFileBinary = false;                  // "binary"
  std::string parentFileName;                     // "filename"
  Ref parentFileRef;                              // "filekey"
  std::vector<CommitOverview> parentFileParents;  // "parent_commit"
  std::string parentFileMessage;                  // "message"
  Ref parentFileCommit;                           // "key"
  std::vector<CommitPath> parentFilePath;         // "path"
  std::int32_t parentFilePathLeftOut = 0;         // "path_omitted"
  std::vector<diff::DiffCommand> parentFileDiff;  // "diff"
  std::string parentFileAuthor;                   // "author"
  std::int64_t parentFileTimestamp = 0;           // "timestamp"
  std::int32_t parentFileTimezone = 0;            // "timezone"
  friend bool operator==(const ParentFile&, const ParentFile&) = default;
};

struct FileComparison {
  std::string comparisonDataOrig;                 // "data_orig"
  Ref comparisonRefOrig;                          // "ref_orig"
  std::string comparisonDataDest;                 // "data_dest"
  Ref comparisonRefDest;                          // "ref_dest"
  std::vector<diff::DiffCommand> comparisonDiff;  // "diff"
  friend bool operator==(const FileComparison&, const FileComparison&) = default;
};

// One attributed range of a blame, tagged with the commit that introduced it.
using BlameRangeSource = blame::BlameRangeSource<CommitOverview>;

struct BlameInfo {
  std::string blameData;                      // "data"
  std::string blameFilename;                  // "filename"
  std::vector<BlameRangeSource> blameRanges;  // "ranges"
  std::int64_t blameEarliest = 0;             // "earliest"
  std::int64_t blameLatest = 0;               // "latest"
  friend bool operator==(const BlameInfo&, const BlameInfo&) = default;
};

// "/" followed by `piece`: the pieces a and b make the path /a/b.
std::string prependSlash(std::string_view piece);

}  // namespace kelvora::query

namespace kelvora::query {

// Where one version of a file is read from: the working copy, or a commit.
// Never sent to the browser.
struct LocalRef {
  std::string localRefPath;
  friend bool operator==(const LocalRef&, const LocalRef&) = default;
};
struct RepoRef {
  std::string repoRefRevision;  // kept as given; the query decides what it names
  std::string repoRefPath;
  friend bool operator==(const RepoRef&, const RepoRef&) = default;
};
using FileRef = std::variant<LocalRef, RepoRef>;

}  // namespace kelvora::query
