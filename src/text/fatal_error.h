// The one exception type for fatal errors of a request: corrupt or
// unsupported repository data, or a malformed id in a request. It is thrown
// where the fault is found, with the fixed message, and callers propagate it
// without re-wording; the web layer turns it into its internal-error reply.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvora {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelvora
