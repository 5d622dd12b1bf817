// The message of the FatalError that a call throws, for tests of fixed
// error texts.
#pragma once

#include <string>

#include "text/fatal_error.h"

namespace kelvora::testing {

// What `call` throws as a FatalError, or "<no fatal error>" when it returns.
template <typename Call>
std::string fatalMessage(Call&& call) {
  try {
    call();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "<no fatal error>";
}

}  // namespace kelvora::testing
