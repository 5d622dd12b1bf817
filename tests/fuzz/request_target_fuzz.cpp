// The request target: split, percent-decoded, cleaned by the dash rule and
// matched. Decoded pieces are valid UTF-8 without NUL; a cleaning redirect
// goes to an absolute path that is clean (no redirect loop); a matched
// route, rendered, parses back to the same route (unless its count wrapped
// to a negative number, which renders with a "-" the count piece refuses).
#include <string>

#include "fuzz_support.h"
#include "text/utf8.h"
#include "web/app_route.h"
#include "web/url_path.h"

using namespace kelvora;

namespace {

std::optional<web::AppRoute> routeOfTarget(std::string_view target) {
  std::optional<web::SplitTarget> split = web::splitTarget(target);
  FUZZ_CHECK(split.has_value());
  web::CleanedPath cleaned = web::cleanPathPieces(split->pieces);
  FUZZ_CHECK(std::holds_alternative<web::CleanPieces>(cleaned));
  return web::matchRoute(std::get<web::CleanPieces>(cleaned).pieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target = fuzz::asView(data, size);
  std::optional<web::SplitTarget> split = web::splitTarget(target);
  if (!split) return 0;
  for (const std::string& piece : split->pieces) {
    FUZZ_CHECK(piece.find('\0') == std::string::npos);
    FUZZ_CHECK(text::isValidUtf8(piece));
  }
  web::CleanedPath cleaned = web::cleanPathPieces(split->pieces);
  if (const auto* redirect = std::get_if<web::RedirectPieces>(&cleaned)) {
    std::string location = web::redirectLocation(redirect->pieces, split->rawQuery);
    FUZZ_CHECK(location.starts_with("/") && !location.starts_with("//"));
    std::optional<web::SplitTarget> again = web::splitTarget(location);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(std::holds_alternative<web::CleanPieces>(web::cleanPathPieces(again->pieces)));
    return 0;
  }
  std::optional<web::AppRoute> route = web::matchRoute(std::get<web::CleanPieces>(cleaned).pieces);
  if (!route) return 0;
  (void)web::routeName(route->kind);
  if (route->count < 0) return 0;
  std::string rendered = web::joinUrl("", web::routePathPieces(*route));
  std::optional<web::AppRoute> parsed = routeOfTarget(rendered);
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(*parsed == *route);
  return 0;
}
