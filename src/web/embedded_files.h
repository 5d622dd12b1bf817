// The browser client's files as built into the program (CMake writes their
// bytes into a generated source; see KELVORA_CLIENT_FILES in CMakeLists.txt).
#pragma once

#include <string_view>

namespace kelvora::web {

struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

// The bytes of the client file `name` ("base_page.html", "kelvora.js", ...);
// empty for a file the build did not have.
std::string_view embeddedFile(std::string_view name);

}  // namespace kelvora::web
