// The web layer in front of the routes, for one request, in this order:
// the origin guard, the split of the raw target, the cleaning redirect,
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
// 400 for a target that is not a path, 403 when refused, absent when allowed.
std::optional<int> guardRefusal(const FrameRequest& request, int port);

class WebFrame {
 public:
  WebFrame(const Kelvora& app, FrameLog& log) : app_(app), log_(log) {}

  // The whole reply; never throws.
  FrameReply answer(const FrameRequest& request) const;

 private:
  const Kelvora& app_;
  FrameLog& log_;
};

}  // namespace kelvora::web
