// Objects a view cannot show, each failing its request with the error reply
// that names it.
//
// MissingObject: an object that a tree or commit names but that the repository does not
// hold: most often a partial clone whose source is gone (git fetches such
// objects on demand, which a reader that never writes cannot). Shown as
// absent it would make a plainly wrong page (a file's lines all new, a
// modification without lines), so the request fails, naming the object; the
// web layer answers it as the query's error reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "git/object/ref.h"
#include "text/fatal_error.h"

namespace kelvora::git {

class MissingObject : public FatalError {
 public:
  // `kind` is what the naming entry says the object is ("blob", "tree", "commit").
  MissingObject(std::string_view kind, const Ref& ref)
      : FatalError(std::string(kind) + " " + refToHexString(ref) + " is not in this repository (partial clone?)") {}
};

// TooLargeObject: an object whose declared size is above what a view holds
// (a tree of millions of entries), refused before a byte of it is inflated.
class TooLargeObject : public FatalError {
 public:
  TooLargeObject(std::string_view kind, const Ref& ref, uint64_t size)
      : FatalError(std::string(kind) + " " + refToHexString(ref) + " is too large to show (" + std::to_string(size) +
                   " bytes)") {}
};

}  // namespace kelvora::git
