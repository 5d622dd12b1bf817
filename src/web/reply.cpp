/*
 * Builds the 500 page in one pass over the reason, so the "&" of an inserted entity is never
 * escaped again: "a<b" becomes "a&lt;b".
 */
#include "web/reply.h"

namespace kelvora::web {

Reply internalErrorReply(std::string_view reason) {
  std::string body;
  body.reserve(reason.size());
  for (char c : reason) {
    switch (c) {
      case '&': body += "&amp;"; break;
      case '<': body += "&lt;"; break;
      case '>': body += "&gt;"; break;
      case '"': body += "&quot;"; break;
      case '\'': body += "&#39;"; break;
      default: body += c;
    }
  }
  return Reply{500, std::string(kHtmlType), std::move(body), std::nullopt};
}

}  // namespace kelvora::web
