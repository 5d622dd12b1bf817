// Route glue: runs the handler of a matched route and gives its reply the
// route's content type. Handlers never name a content type; failures are
// not caught here but by the frame, which answers them with its 500.
#pragma once

#include <stdexcept>

#include "web/app_route.h"
#include "web/application.h"
#include "web/reply.h"

namespace kelvora::web {

// The program's normal-exit condition, raised by the quit route inside its
// own request. The frame answers it like every failed handler; the process
// keeps running until the keep-alive watcher ends it.
class NormalExit : public std::runtime_error {
 public:
  NormalExit() : std::runtime_error("ExitSuccess") {}
};

// The icon of the browser's automatic icon request: this file of the
// working copy when it is a regular file there, else the embedded icon.
inline constexpr std::string_view kIconFolder = "config";
inline constexpr std::string_view kIconName = "favicon.ico";

// The reply of `route`. Throws what the handler throws.
Reply runRoute(const Kelvora& app, const AppRoute& route);

}  // namespace kelvora::web
