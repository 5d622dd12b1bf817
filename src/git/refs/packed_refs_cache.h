// The parsed packed-refs file, kept for the life of the repository record
// but never stale (a `git gc`, `git pack-refs` or fetch beside the running
// program rewrites it): see StampedFile.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "git/object/objects.h"
#include "git/io/stamped_file.h"

namespace kelvora::git {

// One parse of packed-refs, immutable once made.
struct PackedRefs {
  std::vector<PackedRefKind> entries;
  // Full name ("refs/heads/master") to its Ref; the first entry of a name wins.
  std::unordered_map<std::string, Ref> byFullName;
};

// Each entry's (Ref, full reference name) pairs, in entry order.
std::vector<std::pair<Ref, std::string>> packedRefNames(const std::vector<PackedRefKind>& entries);

// Shared by all threads of one repository; the lock covers only the swap of the parsed value.
class PackedRefsCache {
 public:
  PackedRefsCache();
  // The current packed references of `gitDir`: none when the file is missing
  // or fails to parse. Throws FatalError when it exists but cannot be read.
  std::shared_ptr<const PackedRefs> get(std::string_view gitDir);

 private:
  StampedFile<PackedRefs> file_;
};

}  // namespace kelvora::git
