// One reply of the application, body complete before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora::web {

// The page's and the icon file's types; the JSON, script and CSS types
// are beside the JSON replies (web/json_reply.h).
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kIconType = "image/x-icon";
inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  // Bytes that live as long as the program (an embedded file, a constant
  // built once), sent as they are in place of `body`: nothing is copied or
  // computed for them per request.
  std::optional<std::string_view> fixedBody;

  std::string_view bytes() const { return fixedBody ? *fixedBody : std::string_view(body); }
};

// The layer's error reply: the status and an empty HTML document.
inline Reply errorReply(int status) { return Reply{status, std::string(kHtmlType), {}, std::nullopt}; }

// The reply of a request that failed (500): its reason as the document's
// text, HTML-escaped, so that the browser's network view shows why.
Reply internalErrorReply(std::string_view reason);

}  // namespace kelvora::web
