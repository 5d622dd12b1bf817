// The client's files: the embedded copies, or the development folder's
// file of the same name, read afresh on every request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/reply.h"

namespace kelvora::web {

// Files read on request are client assets or an icon, never larger.
inline constexpr std::size_t kMaxServedFileSize = std::size_t{16} << 20;

// The bytes of `path` when it is a regular file of at most
// kMaxServedFileSize bytes; absent when it is missing, not a regular file
// (a folder, FIFO or device is never opened for a blocking read) or larger.
// A file that exists but cannot be read throws FatalError.
std::optional<std::string> readRegularFile(const std::string& path);

// The same for `name` inside the open folder `folder`, where a symlink in
// place of the file is never followed (absent, like a folder).
std::optional<std::string> readRegularFileAt(int folder, const std::string& name, const std::string& shownPath);

// The reply for the client file `name`: the development folder's file
// devFolder + "/" + name when there is one, else the embedded bytes as they are.
Reply serveEmbeddedFile(const std::optional<std::string>& devFolder, std::string_view name,
                        std::string_view embedded, std::string_view contentType);

}  // namespace kelvora::web
