// The application record: what start-up hands to every request. Built once
// before the server accepts a connection and read-only afterwards; only the
// repository's caches change, and they guard themselves.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "git/repository/repository.h"
#include "query/ignore/ignore_files.h"
#include "web/start_mode.h"

namespace kelvora::web {

// The frame's configuration: the listening port and the access token, which
// the frame's guards check, and the application root, read by URL joining.
struct FrameConfig {
  int port = 0;
  std::string applicationRoot = ".";
  std::string token;  // never empty in a serving program (web/access_token.h)
};

struct Kelvora {
  FrameConfig settings;
  std::optional<std::string> devFolder;  // as given on the command line
  std::unique_ptr<git::Git> repository;
  std::string workingCopy;  // the root that queries reading the working copy take
  StartPageMode startMode;
  query::IgnoreRules ignoreRules;  // every ignore file git reads for the working copy
};

}  // namespace kelvora::web
