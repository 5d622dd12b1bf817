/*
 * Turns a ref into a typed object, a parsed tree or a raw body, all through getObjectRaw. The tree
 * and blob readers share one type check, which throws when nothing can be read and gives nothing
 * for another type. Only readTree uses the tree cache and checks the declared size before the body
 * is read.
 */
#include "git/repository/read_object.h"

#include "git/object/object_from_raw.h"
#include "git/repository/missing_object.h"
#include "git/repository/object_size.h"
#include "git/repository/object_store.h"
#include "git/object/tree_body.h"

namespace kelvora::git {
namespace {

// The raw object when it is a whole object of `type`; MissingObject when it
// cannot be read at all.
std::optional<ObjectInfo> rawOfType(Git& git, const Ref& ref, ObjectType type) {
  std::optional<ObjectInfo> raw = getObjectRaw(git, ref);
  if (!raw) throw MissingObject(objectTypeWord(type).value_or("object"), ref);
  if (raw->oiHeader.type != type || raw->oiHeader.ptr) return std::nullopt;
  return raw;
}

}  // namespace

std::optional<Object> readObject(Git& git, const Ref& ref, Expected expected) {
  std::optional<ObjectInfo> raw = getObjectRaw(git, ref, expected);
  if (!raw) return std::nullopt;
  // A blob needs no parsing, so its bytes are moved out, not copied.
  if (raw->oiHeader.type == ObjectType::TypeBlob && !raw->oiHeader.ptr) return Blob{std::move(raw->oiData)};
  return objectFromRaw(raw->oiHeader.type, raw->oiHeader.ptr, raw->oiData);
}

std::optional<std::string> readTreeBody(Git& git, const Ref& ref) {
  std::optional<ObjectInfo> raw = rawOfType(git, ref, ObjectType::TypeTree);
  if (!raw) return std::nullopt;
  return std::move(raw->oiData);
}

std::shared_ptr<const ParsedTree> readTree(Git& git, const Ref& ref) {
  TreeCache& cache = git.treeCache();
  if (auto cached = cache.find(ref)) return cached;
  // Asked only on a miss: a parse costs far more than the size's look-up.
  if (std::optional<uint64_t> size = declaredObjectSize(git, ref); size && *size > kMaxTreeSize) {
    // Exactly 33554432 bytes (32 << 20) still passes; one more throws, even for an object that is
    // no tree, as the type is checked later.
    throw TooLargeObject("tree", ref, *size);
  }
  std::optional<ObjectInfo> raw = rawOfType(git, ref, ObjectType::TypeTree);
  if (!raw) return nullptr;
  std::optional<Object> parsed = treeParser(raw->oiData);
  if (!parsed) return nullptr;
  auto tree = std::make_shared<const ParsedTree>(std::move(std::get<Tree>(*parsed).entries));
  // Only parsed trees are cached, so a ref that gave null is read again next time.
  cache.insert(ref, tree);
  return tree;
}

std::optional<std::string> readBlob(Git& git, const Ref& ref) {
  std::optional<ObjectInfo> raw = rawOfType(git, ref, ObjectType::TypeBlob);
  if (!raw) return std::nullopt;
  return std::move(raw->oiData);
}

}  // namespace kelvora::git
