#include "query/core/tree_entry_order.h"

namespace kelvora::query {

// std::string compares its bytes as unsigned char, a prefix first.
std::strong_ordering compareEntryNames(const git::TreeEntry& a, const git::TreeEntry& b) {
  return a.name.compare(b.name) <=> 0;
}

}  // namespace kelvora::query
