// A pack named by a file of the pack folder. The name's hex part is turned
// into a Ref only when asked, so one badly named file fails only its own use
// (FatalError of refFromHexString), never the whole listing.
#pragma once

#include <string>

#include "git/object/ref.h"

namespace kelvora::git {

struct PackName {
  std::string hex;  // the file name without its "pack-" start and extension
  // The pack's Ref; throws the refFromHexString errors for a malformed name.
  Ref ref() const { return refFromHexString(hex); }
  bool operator==(const PackName&) const = default;
};

}  // namespace kelvora::git
