// The web layer in front of the routes, for one request, in this order:
// the origin guard, the access token (the forwarding page that turns the
// opened address's token into a cookie), the split of the raw target, the cleaning redirect,
// route matching (404), the method (405), the declared body length (413),
// then the route with the "Vary" header (the page also with the headers
// that forbid other sites to frame it), and the 500 of a failed handler.
// It is independent of the HTTP server underneath: the server adapter hands
// it the few request fields it reads and sends what it answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/application.h"
#include "web/frame_log.h"
#include "web/reply.h"

namespace kelvora::web {

// The largest declared request body; no route reads one.
inline constexpr unsigned long long kMaxBodyLength = 2ull * 1024 * 1024;

struct FrameRequest {
  std::string_view method;
  std::string_view target;  // raw, as on the request line
  std::optional<std::string_view> host;
  std::optional<std::string_view> secFetchSite;
  std::optional<std::string_view> secFetchMode;
  std::optional<std::string_view> contentLength;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> referer;
  // Every Cookie header, and the token header of a script.
  std::vector<std::string_view> cookies = {};
  std::optional<std::string_view> token = std::nullopt;
  // More than one Host header came: which one the client meant is unknown.
  bool hostRepeated = false;
};

struct FrameReply {
  Reply reply;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Only pages of this server may read its replies: the Host must name the
// loopback address or localhost with the listening port (a rebound DNS name
// carries its own); an Origin must be this server's (http:// and the Host);
// a browser's cross-site or same-site request is refused unless it navigates
// to the start page, and a request without Sec-Fetch-Site (a client that
// sends no fetch metadata) whose Referer names another origin is refused.
// 400 for a target that is not a path or a repeated Host, 403 when refused,
// absent when allowed.
std::optional<int> guardRefusal(const FrameRequest& request, int port);

// Whether the request's token header or the port's cookie holds the token.
bool carriesToken(const FrameRequest& request, const FrameConfig& settings);

// The 403 of a request without the token: a short text on what to open,
// and on the header for scripts.
Reply tokenRefusal(int port);

class WebFrame {
 public:
  WebFrame(const Kelvora& app, FrameLog& log) : app_(app), log_(log) {}

  // The whole reply; never throws.
  FrameReply answer(const FrameRequest& request) const;

  // Whether a request for a path that no route answers (the launcher's
  // keep-alive path) may be answered: it passes the origin guard and carries
  // the token in its cookie or header.
  bool admits(const FrameRequest& request) const;

  const FrameConfig& settings() const { return app_.settings; }

 private:
  const Kelvora& app_;
  FrameLog& log_;
};

}  // namespace kelvora::web
