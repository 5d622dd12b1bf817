// Strings made to be written whole right after: a buffer of the final size
// whose bytes are not zero-filled first. For object bodies and rebuilt
// deltas of megabytes, the zero-fill alone costs as much as the copying.
#pragma once

#include <cstddef>
#include <string>

namespace kelvora::text {

// A string of `size` bytes with unspecified contents; the caller writes every
// byte (through data()) before anything reads one.
std::string uninitializedString(size_t size);

}  // namespace kelvora::text
