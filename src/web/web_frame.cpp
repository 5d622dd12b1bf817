#include "web/web_frame.h"

#include <charconv>
#include <exception>

#include "web/access_token.h"
#include "web/app_route.h"
#include "web/forwarding_page.h"
#include "web/route_glue.h"
#include "web/url_path.h"

namespace kelvora::web {
namespace {

constexpr std::string_view kVaryValue = "Accept, Accept-Language";
constexpr std::string_view kLoopbackHosts[] = {"127.0.0.1:", "localhost:"};
constexpr std::string_view kScheme = "http://";
constexpr std::string_view kUnknownFailure = "unknown failure";
// No other site may put the page in a frame (and click through it unseen).
constexpr std::pair<std::string_view, std::string_view> kPageHeaders[] = {
    {"Content-Security-Policy", "frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool hostAllowed(std::string_view host, int port) {
  std::string portText = std::to_string(port);
  for (std::string_view prefix : kLoopbackHosts)
    if (equalsIgnoringCase(host, std::string(prefix) + portText)) return true;
  return false;
}

// The origin an absolute URL names: scheme and authority, without the
// path, query or fragment after them.
std::string_view urlOrigin(std::string_view url) {
  size_t authority = url.find("://");
  if (authority == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", authority + 3));
}

// Whether the header names an origin other than this server's as the request reached it.
bool namesAnotherOrigin(std::optional<std::string_view> header, std::string_view host) {
  if (!header || header->empty()) return false;
  return !equalsIgnoringCase(urlOrigin(*header), std::string(kScheme) + std::string(host));
}

// The declared body length; 0 when absent or not a decimal number, the
// largest value when it is one too large to hold.
unsigned long long declaredLength(std::optional<std::string_view> header) {
  if (!header || header->empty()) return 0;
  unsigned long long value = 0;
  auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), value);
  if (error == std::errc::result_out_of_range) return ~0ull;
  if (error != std::errc() || end != header->data() + header->size()) return 0;
  return value;
}

FrameReply plain(Reply reply) { return FrameReply{std::move(reply), {}}; }

}  // namespace

std::optional<int> guardRefusal(const FrameRequest& request, int port) {
  if (request.target.empty() || request.target[0] != '/' || request.hostRepeated) return 400;
  if (!request.host || !hostAllowed(*request.host, port)) return 403;
  if (namesAnotherOrigin(request.origin, *request.host)) return 403;
  if (!request.secFetchSite && namesAnotherOrigin(request.referer, *request.host)) return 403;
  if (request.secFetchSite &&
      (equalsIgnoringCase(*request.secFetchSite, "cross-site") || equalsIgnoringCase(*request.secFetchSite, "same-site"))) {
    bool navigatesToStart = request.secFetchMode && *request.secFetchMode == "navigate" &&
                            request.target.substr(0, request.target.find('?')) == "/";
    if (!navigatesToStart) return 403;
  }
  return std::nullopt;
}

bool carriesToken(const FrameRequest& request, const FrameConfig& settings) {
  if (settings.token.empty()) return false;
  if (request.token && sameToken(*request.token, settings.token)) return true;
  return cookiesCarryToken(request.cookies, tokenCookieName(settings.port), settings.token);
}

Reply tokenRefusal(int port) {
  return Reply{403, std::string(kPlainTextType),
               "This Kelvora server answers only the browser it was started for.\n"
               "Open the address that kelvora printed on standard error at start: http://127.0.0.1:" +
                   std::to_string(port) + "/?token=...\n"
                   "A script sends the token of that address in the " + std::string(kTokenHeader) + " header.\n",
               std::nullopt};
}

bool WebFrame::admits(const FrameRequest& request) const {
  return !guardRefusal(request, app_.settings.port) && !queryToken(request.target) &&
         carriesToken(request, app_.settings);
}

FrameReply WebFrame::answer(const FrameRequest& request) const {
  const FrameConfig& settings = app_.settings;
  if (std::optional<int> refusal = guardRefusal(request, settings.port)) return plain(errorReply(*refusal));
  // A token in the address is the opened address's; any other is refused,
  // whatever cookie comes with it.
  std::optional<std::string_view> offered = queryToken(request.target);
  if (offered ? settings.token.empty() || !sameToken(*offered, settings.token) : !carriesToken(request, settings))
    return plain(tokenRefusal(settings.port));

  std::optional<SplitTarget> split = splitTarget(request.target);
  if (!split) return plain(errorReply(400));

  CleanedPath cleaned = cleanPathPieces(std::move(split->pieces));
  if (auto* redirect = std::get_if<RedirectPieces>(&cleaned)) {
    return FrameReply{Reply{301, "text/plain", "Redirecting", std::nullopt},
                      {{"Location", redirectLocation(redirect->pieces, split->rawQuery)}}};
  }
  // The browser keeps the token as a cookie; the address bar and the
  // history keep the path alone. A page that forwards, not a redirect: the
  // address comes from the forwarding file, and Chromium sends no Strict
  // cookie along a redirect that a file:// page started, where it does on
  // a navigation this server's own page starts.
  if (offered) {
    return FrameReply{Reply{200, std::string(kHtmlType), forwardingHtml(joinUrl("", std::get<CleanPieces>(cleaned).pieces)),
                            std::nullopt},
                      {{"Set-Cookie", tokenCookie(settings.port, settings.token)}, {"Cache-Control", "no-store"}}};
  }

  std::optional<AppRoute> route = matchRoute(std::get<CleanPieces>(cleaned).pieces);
  if (!route) return plain(errorReply(404));
  if (request.method != "GET") return plain(errorReply(405));
  if (declaredLength(request.contentLength) > kMaxBodyLength)
    return plain(Reply{413, "text/plain", "Request body too large to be processed.", std::nullopt});

  FrameReply answered;
  try {
    answered.reply = runRoute(app_, *route);
  } catch (const NormalExit& exit) {
    // Every closed or reloaded page asks for it: answered, and not an error to log.
    answered.reply = internalErrorReply(exit.what());
  } catch (const std::exception& failure) {
    log_.error(request.method, request.target, failure.what());
    answered.reply = internalErrorReply(failure.what());
  } catch (...) {
    log_.error(request.method, request.target, kUnknownFailure);
    answered.reply = internalErrorReply(kUnknownFailure);
  }
  answered.headers.emplace_back("Vary", kVaryValue);
  if (route->kind == RouteKind::RootR && answered.reply.status == 200)
    for (auto [name, value] : kPageHeaders) answered.headers.emplace_back(name, value);
  return answered;
}

}  // namespace kelvora::web
