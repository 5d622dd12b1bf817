/*
 * Maps URL path pieces to typed routes and back by walking rows of a constant table. matchRoute
 * picks the row whose length and fixed pieces fit, then fills texts, count and rest from the row's
 * slots; routePathPieces walks the row of the route's kind and takes those fields out in the same
 * order. The builder functions must therefore store their texts in the order of the row's Text
 * slots. Rows are found by using the kind as an index, so table order and enum order have to
 * agree.
 */
#include "web/app_route.h"

#include <array>
#include <limits>
#include <span>

namespace kelvora::web {
namespace {

// A pattern entry: a fixed text, or one of the typed slots.
enum class Slot : std::uint8_t { Fixed, Text, Count };

struct Entry {
  Slot slot;
  std::string_view fixed;  // for Slot::Fixed
};

constexpr Entry fixed(std::string_view text) { return {Slot::Fixed, text}; }
constexpr Entry kText{Slot::Text, {}};
constexpr Entry kCount{Slot::Count, {}};

struct RouteRow {
  RouteKind kind;
  std::string_view name;
  std::array<Entry, 4> pattern;
  // Entries of pattern in use. The unused ones are value-initialised to a Fixed slot with empty
  // text, so a loop must stop at this length, as patternOf does.
  std::uint8_t length;
  bool openEnded;  // takes the rest of the path after the pattern
};

constexpr std::string_view kStatic = "static-content";
constexpr std::string_view kFaviconIco = "favicon.ico";

// rowOf indexes this by RouteKind, so a new route needs its enum value and its row at the same
// position, and a larger kRouteCount. A row must not fit pieces that another row fits, because
// matchRoute gives up on a bad count without trying further rows.
constexpr std::array<RouteRow, kRouteCount> kTable{{
    {RouteKind::FaviconR, "FaviconR", {fixed(kFaviconIco)}, 1, false},
    {RouteKind::RootR, "RootR", {}, 0, false},
    {RouteKind::BlameR, "BlameR", {fixed("blame"), kText}, 2, true},
    {RouteKind::FileParentR, "FileParentR", {fixed("ask_parent"), kText}, 2, true},
    {RouteKind::CommitOverviewR, "CommitOverviewR", {fixed("ask_commit"), kText}, 2, false},
    {RouteKind::CommitTreeR, "CommitTreeR", {fixed("ask_commit_tree"), kText}, 2, false},
    {RouteKind::BranchComparisonR, "BranchComparisonR", {fixed("compare_branches"), kText, kText}, 3, false},
    {RouteKind::BranchesR, "BranchesR", {fixed("branches_list")}, 1, false},
    {RouteKind::CommitR, "CommitR", {fixed("commit"), kText}, 2, false},
    {RouteKind::CommitListR, "CommitListR", {fixed("commit_list"), kCount, kText}, 3, false},
    {RouteKind::FileComparisonR, "FileComparisonR", {fixed("compare_files"), kText, kText, kText}, 4, true},
    {RouteKind::QuitR, "QuitR", {fixed("quit")}, 1, false},
    {RouteKind::InitialInfoR, "InitialInfoR", {fixed("initial_info.js")}, 1, false},
    {RouteKind::JSONExternR, "JSONExternR", {fixed("kelvora.extern.js")}, 1, false},
    {RouteKind::Composed, "Composed", {fixed(kStatic), fixed("composed.js")}, 2, false},
    {RouteKind::KelvoraCss, "KelvoraCss", {fixed(kStatic), fixed("kelvora.css")}, 2, false},
    {RouteKind::KelvoraJs, "KelvoraJs", {fixed(kStatic), fixed("kelvora.js")}, 2, false},
    {RouteKind::Favicon, "Favicon", {fixed(kStatic), fixed(kFaviconIco)}, 2, false},
    {RouteKind::Syntax_highlight, "Syntax_highlight", {fixed(kStatic), fixed("syntax-highlight.css")}, 2, false},
    {RouteKind::Hilitra, "Hilitra", {fixed(kStatic), fixed("hilitra.js")}, 2, false},
    {RouteKind::ThirdParty, "ThirdParty", {fixed(kStatic), fixed("third_party.js")}, 2, false},
}};

const RouteRow& rowOf(RouteKind kind) { return kTable[static_cast<size_t>(kind)]; }

std::span<const Entry> patternOf(const RouteRow& row) { return {row.pattern.data(), row.length}; }

// The size test comes first because it keeps pieces[i] in range below. An open-ended row also
// accepts extra pieces: blame, HEAD, src fits BlameR (3 >= 2), while commit, a, b does not fit
// CommitR (3 != 2).
bool fixedPiecesFit(const RouteRow& row, const std::vector<std::string>& pieces) {
  if (row.openEnded ? pieces.size() < row.length : pieces.size() != row.length) return false;
  std::span<const Entry> pattern = patternOf(row);
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i].slot == Slot::Fixed && pieces[i] != pattern[i].fixed) return false;
  return true;
}

}  // namespace

AppRoute blameR(std::string revision, std::vector<std::string> path) {
  return {RouteKind::BlameR, {std::move(revision)}, 0, std::move(path)};
}
AppRoute fileParentR(std::string commit, std::vector<std::string> path) {
  return {RouteKind::FileParentR, {std::move(commit)}, 0, std::move(path)};
}
AppRoute commitOverviewR(std::string commit) { return {RouteKind::CommitOverviewR, {std::move(commit)}, 0, {}}; }
AppRoute commitTreeR(std::string commit) { return {RouteKind::CommitTreeR, {std::move(commit)}, 0, {}}; }
AppRoute branchComparisonR(std::string source, std::string destination) {
  return {RouteKind::BranchComparisonR, {std::move(source), std::move(destination)}, 0, {}};
}
AppRoute commitR(std::string commit) { return {RouteKind::CommitR, {std::move(commit)}, 0, {}}; }
// The count precedes the commit in the path but has its own field, so the commit is still
// texts[0].
AppRoute commitListR(std::int32_t count, std::string commit) {
  return {RouteKind::CommitListR, {std::move(commit)}, count, {}};
}
// The first path fills one Text slot and stays a single piece even with slashes in it; only the
// second path is spread over several pieces.
AppRoute fileComparisonR(std::string firstRevision, std::string firstPath, std::string secondRevision,
                         std::vector<std::string> secondPath) {
  return {RouteKind::FileComparisonR,
          {std::move(firstRevision), std::move(firstPath), std::move(secondRevision)},
          0,
          std::move(secondPath)};
}
// matchRoute also starts from this for kinds that do have fields, and fills them in afterwards.
AppRoute plainRoute(RouteKind kind) { return {kind, {}, 0, {}}; }

std::vector<std::string> routePathPieces(const AppRoute& route) {
  std::vector<std::string> pieces;
  size_t nextText = 0;
  for (const Entry& entry : patternOf(rowOf(route.kind))) {
    switch (entry.slot) {
      case Slot::Fixed: pieces.emplace_back(entry.fixed); break;
      // A route with fewer texts than its row has Text slots makes at() throw std::out_of_range.
      case Slot::Text: pieces.push_back(route.texts.at(nextText++)); break;
      // A negative count would render with a minus sign, which readCountPiece does not accept, so
      // such a route would not match back.
      case Slot::Count: pieces.push_back(std::to_string(route.count)); break;
    }
  }
  // Appended whatever the row says, so rest must be empty for a route that is not open-ended.
  pieces.insert(pieces.end(), route.rest.begin(), route.rest.end());
  return pieces;
}

std::optional<std::int32_t> readCountPiece(std::string_view piece) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  std::int32_t value = 0;
  size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') {
    std::int32_t digit = piece[digits] - '0';
    // The limit is tested before multiplying, so the sum cannot overflow. At 214748364 a next
    // digit 7 gives exactly 2147483647, while an 8 exceeds (kLargest - 8) / 10 = 214748363 and
    // saturates; further digits then keep it at the largest value.
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

std::optional<AppRoute> matchRoute(const std::vector<std::string>& pieces) {
  for (const RouteRow& row : kTable) {
    if (!fixedPiecesFit(row, pieces)) continue;
    AppRoute route = plainRoute(row.kind);
    std::span<const Entry> pattern = patternOf(row);
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i].slot == Slot::Text) route.texts.push_back(pieces[i]);
      if (pattern[i].slot == Slot::Count) {
        std::optional<std::int32_t> count = readCountPiece(pieces[i]);
        if (!count) return std::nullopt;  // no two rows overlap: nothing else can fit
        route.count = *count;
      }
    }
    // The size test in fixedPiecesFit guarantees that begin() + length is not past the end; when
    // they are equal, rest is empty.
    if (row.openEnded) route.rest.assign(pieces.begin() + row.length, pieces.end());
    return route;
  }
  return std::nullopt;
}

std::string_view routeName(RouteKind kind) { return rowOf(kind).name; }

}  // namespace kelvora::web
