// Routes built from any field texts (the texts a page can hold: valid UTF-8
// without NUL), rendered as a URL, parse back to the same route. A negative
// count renders with its "-", which the count piece does not read: such a
// route only has to render.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/utf8.h"
#include "web/app_route.h"
#include "web/url_path.h"

using namespace kelvora;

namespace {

std::string field(fuzz::Pieces& pieces) {
  std::string text = text::toValidUtf8(pieces.take());
  // NUL is valid UTF-8, so the decoding keeps it and it has to be dropped separately. Removing a
  // one-byte character leaves the rest valid.
  std::erase(text, '\0');
  return text;
}

std::vector<std::string> path(fuzz::Pieces& pieces) {
  // Zero to four pieces: a byte of 7 gives two, a byte of 5 gives an empty path. Single pieces may
  // be empty too.
  std::vector<std::string> out(pieces.byte() % 5);
  for (std::string& piece : out) piece = field(pieces);
  return out;
}

web::AppRoute routeOf(fuzz::Pieces& pieces) {
  int kind = pieces.byte() % web::kRouteCount;
  switch (static_cast<web::RouteKind>(kind)) {
    case web::RouteKind::BlameR: {
      // Read into a local first, because C++ leaves the order of argument evaluation open and both
      // arguments advance the same input. The other cases with several fields do likewise.
      std::string revision = field(pieces);
      return web::blameR(std::move(revision), path(pieces));
    }
    case web::RouteKind::FileParentR: {
      std::string commit = field(pieces);
      return web::fileParentR(std::move(commit), path(pieces));
    }
    case web::RouteKind::CommitOverviewR: return web::commitOverviewR(field(pieces));
    case web::RouteKind::CommitTreeR: return web::commitTreeR(field(pieces));
    case web::RouteKind::BranchComparisonR: {
      std::string source = field(pieces);
      return web::branchComparisonR(std::move(source), field(pieces));
    }
    case web::RouteKind::CommitR: return web::commitR(field(pieces));
    case web::RouteKind::CommitListR: {
      // The byte shifted by 24 carries the sign: 0x80 there and zeros elsewhere give -2147483648.
      // Widening to uint32_t first keeps that shift out of signed int.
      int32_t count = static_cast<int32_t>(pieces.byte() | uint32_t{pieces.byte()} << 8 |
                                           uint32_t{pieces.byte()} << 16 | uint32_t{pieces.byte()} << 24);
      return web::commitListR(count, field(pieces));
    }
    case web::RouteKind::FileComparisonR: {
      std::string first = field(pieces);
      std::string firstPath = field(pieces);
      std::string second = field(pieces);
      return web::fileComparisonR(std::move(first), std::move(firstPath), std::move(second), path(pieces));
    }
    // Kinds without a case above take no further input.
    default: return web::plainRoute(static_cast<web::RouteKind>(kind));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Pieces pieces(fuzz::asView(data, size));
  web::AppRoute route = routeOf(pieces);
  std::string rendered = web::joinUrl("", web::routePathPieces(route));
  // Tested only after rendering, so negative counts still exercise routePathPieces and joinUrl.
  if (route.count < 0) return 0;
  std::optional<web::SplitTarget> split = web::splitTarget(rendered);
  // A "?" inside a field must come out escaped, or the split would move the text after it into the
  // query.
  FUZZ_CHECK(split.has_value() && split->rawQuery.empty());
  web::CleanedPath cleaned = web::cleanPathPieces(split->pieces);
  // Even empty fields must render in the form that cleaning accepts without a redirect.
  FUZZ_CHECK(std::holds_alternative<web::CleanPieces>(cleaned));
  std::optional<web::AppRoute> parsed = web::matchRoute(std::get<web::CleanPieces>(cleaned).pieces);
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(*parsed == route);
  return 0;
}
