// The descriptions of the seventeen reply types. Member order is the order the
// externs list them in and the JSON writes them in; it is not always the
// record's field order (BlameInfo, CommitPath, ParentFile, CommitDetail).
// Computed members are always present: a plain DiffCommand has "sub" [], and
// every CommitTreeDiff carries all seven members whatever its variant. Only a
// DiffWithContext with a cut line carries "cut".
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "closure/description.h"
#include "diff/diff_types.h"
#include "git/object/ref.h"
#include "query/core/records.h"

namespace kelvora::closure {

// The shape of the error reply, {"error": message}; declared in the externs
// so the client can type it. The handlers' error reply writes this record.
struct ErrorReturn {
  // Written under the key "error", not under the field's own name.
  std::string errorMessage;
};

// The 40 lowercase hex digits of a Ref, held without allocating.
struct RefDigits {
  std::array<char, git::kRefHexDigits> digits;
};

// Copies the digits between two quotes with no escaping pass, which holds only as long as the
// array contains nothing but hex digits. In the externs the type appears as plain "string".
template <>
struct Describe<RefDigits> {
  static constexpr Kind kind = Kind::Val;
  static constexpr std::string_view name = "string";
  static void write(const RefDigits& value, JsonOutput& out) {
    // 42 bytes for 40 digits and two quotes. The writes below are unchecked, so the room has to
    // cover all of them before the first one.
    char* w = out.room(value.digits.size() + 2);
    *w++ = '"';
    std::memcpy(w, value.digits.data(), value.digits.size());
    w += value.digits.size();
    *w++ = '"';
    out.advance(w);
  }
};

template <>
struct Describe<git::Ref> {
  static constexpr Kind kind = Kind::Typedef;
  static constexpr std::string_view name = "Ref";
  using Underlying = RefDigits;
  // Returned by value: the temporary lives until the appendJson call that writes it has finished.
  static RefDigits convert(const git::Ref& ref) { return RefDigits{git::refHexArray(ref)}; }
};

// JSON uses only convert, so an addition travels as "+". The externs also use values and
// entryName, which gives the enum the entry DiffAddition: "+".
template <>
struct Describe<diff::DiffAction> {
  static constexpr Kind kind = Kind::Enum;
  static constexpr std::string_view name = "DiffAction";
  using Representation = std::string_view;
  // Sets the order of the enum's entries in the externs. An action left out here would still be
  // written to JSON but have no entry for the client to compare with.
  static constexpr std::array values{diff::DiffAction::DiffAddition, diff::DiffAction::DiffDeletion,
                                     diff::DiffAction::DiffNeutral};
  static constexpr std::string_view entryName(diff::DiffAction action) {
    switch (action) {
      case diff::DiffAction::DiffAddition: return "DiffAddition";
      case diff::DiffAction::DiffDeletion: return "DiffDeletion";
      case diff::DiffAction::DiffNeutral: break;
    }
    return "DiffNeutral";
  }
  static constexpr std::string_view convert(diff::DiffAction action) {
    switch (action) {
      case diff::DiffAction::DiffAddition: return "+";
      case diff::DiffAction::DiffDeletion: return "-";
      case diff::DiffAction::DiffNeutral: break;
    }
    // Also covers a value outside the three enumerators, so the result is always one of the signs
    // the externs list.
    return "=";
  }
};

template <>
struct Describe<ErrorReturn> {
  using R = ErrorReturn;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "ErrorReturn";
  // The string is the key in both the JSON and the externs, and the member pointer only says where
  // the value is read: renaming a field leaves both texts unchanged, changing the string alters
  // what the client must look up.
  static constexpr auto members = std::tuple{member<R>("error", &R::errorMessage)};
};

template <>
struct Describe<query::CommitOverview> {
  using R = query::CommitOverview;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "CommitOverview";
  // No member is optional, so all five keys are present even when a value is empty. A key used
  // twice in this tuple would stop compilation where the record is written.
  static constexpr auto members = std::tuple{
      member<R>("parent_commit", &R::overviewParents), member<R>("message", &R::overviewMessage),
      member<R>("key", &R::overviewRef),               member<R>("author", &R::overviewAuthor),
      member<R>("timestamp", &R::overviewTimestamp),
  };
};

// Only CommitOverview tags reach the browser.
template <>
struct Describe<query::BlameRangeSource> {
  using R = query::BlameRangeSource;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "BlameRangeSource";
  static constexpr auto members = std::tuple{
      member<R>("idx", &R::sourceLineIndex),
      member<R>("size", &R::sourceSize),
      member<R>("orig_idx", &R::sourceOriginalIndex),
      member<R>("tag", &R::sourceTag),
  };
};

template <>
struct Describe<diff::SubModification> {
  using R = diff::SubModification;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "SubModification";
  static constexpr auto members = std::tuple{member<R>("beg", &R::beg), member<R>("end", &R::end)};
};

template <>
struct Describe<diff::LineCut> {
  using R = diff::LineCut;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "LineCut";
  static constexpr auto members = std::tuple{member<R>("line", &R::line), member<R>("bytes", &R::bytes)};
};

template <>
struct Describe<query::BranchInfo> {
  using R = query::BranchInfo;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "BranchInfo";
  static constexpr auto members = std::tuple{member<R>("name", &R::branchName), member<R>("key", &R::branchRef)};
};

template <>
struct Describe<query::RemoteBranches> {
  using R = query::RemoteBranches;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "RemoteBranches";
  static constexpr auto members =
      std::tuple{member<R>("name", &R::remoteName), member<R>("branches", &R::remoteBranches)};
};

template <>
struct Describe<query::BlameInfo> {
  using R = query::BlameInfo;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "BlameInfo";
  static constexpr auto members = std::tuple{
      member<R>("data", &R::blameData),         member<R>("ranges", &R::blameRanges),
      member<R>("filename", &R::blameFilename), member<R>("earliest", &R::blameEarliest),
      member<R>("latest", &R::blameLatest),
  };
};

template <>
struct Describe<query::CommitPath> {
  using R = query::CommitPath;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "CommitPath";
  // This record puts its commit under "commit"; CommitOverview, CommitDetail and ParentFile use
  // "key" for theirs, so client code for one does not fit the other unchanged.
  static constexpr auto members = std::tuple{
      member<R>("commit", &R::pathCommit),       member<R>("parent_commit", &R::pathParents),
      member<R>("message", &R::pathMessage),     member<R>("author", &R::pathAuthor),
      member<R>("timestamp", &R::pathTimestamp), member<R>("timezone", &R::pathTimezone),
  };
};

// The ranges of a refined command; none for a plain one.
inline const diff::SubModifications& commandSub(const diff::DiffCommand& command) {
  // Static because a reference is returned. A missing list and a present but empty one both come
  // out as "sub":[], so the reply does not tell them apart.
  static const diff::SubModifications none;
  return command.sub ? *command.sub : none;
}

template <>
struct Describe<diff::DiffCommand> {
  using R = diff::DiffCommand;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "DiffCommand";
  // The lambda spells out its reference return type because a deduced one would drop the reference
  // and copy the list for each command.
  static constexpr auto members = std::tuple{
      member<R>("way", &R::action),
      member<R>("orig_idx", &R::orig_idx),
      member<R>("dest_idx", &R::dest_idx),
      member<R>("size", &R::size),
      member<R>("sub", [](const R& c) -> const diff::SubModifications& { return commandSub(c); }),
  };
};

// Lifts the command's members to the top level, under the same keys and in the same order as in
// DiffCommand, so there is no nested "command" object. A key changed in one record must be changed
// in the other to keep them matching.
template <>
struct Describe<diff::DiffWithContext> {
  using R = diff::DiffWithContext;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "DiffWithContext";
  // "cut" is left out when its list is empty, and its externs type therefore ends in "|undefined".
  // An optional member cannot stand first: later keys bring their own comma, so a skipped first
  // member would leave "{,".
  static constexpr auto members = std::tuple{
      member<R>("way", [](const R& d) { return d.command.action; }),
      member<R>("orig_idx", [](const R& d) { return d.command.orig_idx; }),
      member<R>("dest_idx", [](const R& d) { return d.command.dest_idx; }),
      member<R>("size", [](const R& d) { return d.command.size; }),
      member<R>("sub", [](const R& d) -> const diff::SubModifications& { return commandSub(d.command); }),
      member<R>("data", &R::lines),
      optionalMember<R>("cut", &R::cuts),
  };
};

template <>
struct Describe<query::ParentFile> {
  using R = query::ParentFile;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "ParentFile";
  // "key" is read from parentFileCommit and "filekey" from parentFileRef. The compile-time check
  // finds only repeated keys, so a key paired with the wrong field of the same type passes
  // unnoticed.
  static constexpr auto members = std::tuple{
      member<R>("data", &R::parentFileData),
      member<R>("binary", &R::parentFileBinary),
      member<R>("filekey", &R::parentFileRef),
      member<R>("filename", &R::parentFileName),
      member<R>("parent_commit", &R::parentFileParents),
      member<R>("message", &R::parentFileMessage),
      member<R>("diff", &R::parentFileDiff),
      member<R>("path", &R::parentFilePath),
      member<R>("path_omitted", &R::parentFilePathLeftOut),
      member<R>("key", &R::parentFileCommit),
      member<R>("author", &R::parentFileAuthor),
      member<R>("timestamp", &R::parentFileTimestamp),
      member<R>("timezone", &R::parentFileTimezone),
  };
};

template <>
struct Describe<query::FileComparison> {
  using R = query::FileComparison;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "FileComparison";
  static constexpr auto members = std::tuple{
      member<R>("data_orig", &R::comparisonDataOrig), member<R>("ref_orig", &R::comparisonRefOrig),
      member<R>("data_dest", &R::comparisonDataDest), member<R>("ref_dest", &R::comparisonRefDest),
      member<R>("diff", &R::comparisonDiff),
  };
};

// The computed members of a tree-diff element, by variant.
std::string_view treeDiffKind(const query::CommitTreeDiff& element);
// Both list functions return a reference into `element` or to a shared empty list, so the element
// has to outlive the use of the result.
const std::vector<query::CommitTreeDiff>& treeDiffChildren(const query::CommitTreeDiff& element);
const std::vector<diff::DiffWithContext>& treeDiffLines(const query::CommitTreeDiff& element);

// The "children" member yields a vector of the record's own type, which is what makes appendJson
// choose the writer with the explicit stack.
template <>
struct Describe<query::CommitTreeDiff> {
  using R = query::CommitTreeDiff;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "CommitTreeDiff";
  // "children" has to stay a reference: the stack writer keeps pointers to its elements after the
  // call, and those of a copy would be gone by then. As an example, a ModifyBinaryElement gives
  // "kind":"modification" with "binary":true and "diff":[], while a ModifyElement has the same
  // kind with "binary":false and its own diff lines.
  static constexpr auto members = std::tuple{
      member<R>("kind", [](const R& e) { return treeDiffKind(e); }),
      member<R>("name", &R::name),
      member<R>("hash", &R::ref),
      member<R>("binary", [](const R& e) { return e.variant == R::Variant::ModifyBinaryElement; }),
      member<R>("children", [](const R& e) -> const std::vector<R>& { return treeDiffChildren(e); }),
      member<R>("diff", [](const R& e) -> const std::vector<diff::DiffWithContext>& { return treeDiffLines(e); }),
      member<R>("too_large", &R::tooLargeSize),
  };
};

template <>
struct Describe<query::CommitDetail> {
  using R = query::CommitDetail;
  static constexpr Kind kind = Kind::Record;
  static constexpr std::string_view name = "CommitDetail";
  // The parents appear as "parents_sha" here but as "parent_commit" in CommitOverview, CommitPath
  // and ParentFile.
  static constexpr auto members = std::tuple{
      member<R>("message", &R::detailMessage),     member<R>("parents_sha", &R::detailParents),
      member<R>("key", &R::detailRef),             member<R>("author", &R::detailAuthor),
      member<R>("file_changes", &R::detailChanges), member<R>("timestamp", &R::detailTimestamp),
      member<R>("timezone", &R::detailTimezone),
  };
};

}  // namespace kelvora::closure
