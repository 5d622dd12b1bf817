/*
 * Writes git objects and their parts as constructor-style text for debugging. Each function takes
 * a precedence, which decides whether its text needs parentheses, and a following text that is
 * appended last. Records are gathered field by field in RecordText and plain constructors go
 * through prefix; both end in enclose, which applies the precedence rule. Variants are taken apart
 * with std::visit, and nested values are written by the same family of functions. showValue is the
 * entry that picks the right function from the type of its argument.
 */
#include "git/object/debug_text.h"

#include "text/quoted_literal.h"

namespace kelvora::git {

namespace {

using text::quotedLiteral;

// `body` in parentheses when written as an argument.
std::string enclose(int precedence, std::string body, std::string_view following) {
  // The parentheses go on before the following text, which therefore stays outside them: "PtrOfs
  // 12" followed by "," becomes "(PtrOfs 12)," as an argument and "PtrOfs 12," at precedence 0.
  if (precedence >= kArgumentPrecedence) body = "(" + body + ")";
  body += following;
  return body;
}

// "Name {label = value, ...}".
class RecordText {
 public:
  // The brace opened here is closed only by done, so a record's text is complete only after that
  // call.
  explicit RecordText(std::string_view name) : text_(std::string(name) + " {") {}
  RecordText& field(std::string_view label, const std::string& value) {
    // The separator is written before each field but the first, so no comma is left over at the
    // end, however many fields follow.
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += std::string(label) + " = " + value;
    return *this;
  }
  // The closing brace goes into a new string and text_ stays as it was.
  std::string done(int precedence, std::string_view following) { return enclose(precedence, text_ + "}", following); }

 private:
  std::string text_;
  bool first_ = true;
};

// Prefix form: "Name arg arg"; every argument is already written at precedence 11.
std::string prefix(int precedence, std::string_view name, std::initializer_list<std::string> arguments,
                   std::string_view following) {
  std::string body(name);
  // Arguments are added as they stand, so one that needs parentheses must bring its own.
  for (const std::string& argument : arguments) body += " " + argument;
  return enclose(precedence, std::move(body), following);
}

// Shows a byte string as a chain of at most one chunk. Empty bytes give no chunk and so read
// "Empty", not a chunk with empty text. The view points into bytes, which outlives the call.
std::string chunksOf(const std::string& bytes, int precedence) {
  std::vector<std::string_view> chunks;
  if (!bytes.empty()) chunks.push_back(bytes);
  return showsChunkChain(precedence, chunks);
}

// Written as a tuple of type, size and optional pointer. The pointer is the argument of "Just" and
// so gets parentheses, as in "Just (PtrOfs 12)", while "Just" itself needs none between commas.
std::string header(const ObjectHeader& h) {
  std::string pointer = h.ptr ? "Just " + showsObjectPtr(kArgumentPrecedence, *h.ptr) : std::string("Nothing");
  return "(" + showsObjectType(0, h.type) + "," + std::to_string(h.size) + "," + pointer + ")";
}

// Modes come out in decimal, not in git's usual octal: a mode of octal 40000 reads 16384. No
// entries give "[]".
std::string treeEntries(const std::vector<TreeEntry>& entries) {
  std::string text = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += "(" + std::to_string(entries[i].mode) + "," + quotedLiteral(entries[i].name) + "," +
            refToHexString(entries[i].ref) + ")";
  }
  return text + "]";
}

// Each pair is written with the hex name first and the quoted text second, in the order of the
// vector.
std::string remotePairs(const std::vector<std::pair<Ref, std::string>>& pairs) {
  std::string text = "[";
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) text += ',';
    text += "(" + refToHexString(pairs[i].first) + "," + quotedLiteral(pairs[i].second) + ")";
  }
  return text + "]";
}

// Joins several lambdas into one callable for std::visit, with the using line making all their
// call operators overloads of each other. A variant alternative that no lambda accepts stops the
// build, so adding one shows where text is still needed.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// A negative number stands bare, as in "authorTimezone = -60", because a labelled field needs no
// parentheses.
std::string showsCommitAuthor(int precedence, const CommitAuthor& value, std::string_view following) {
  return RecordText("CommitAuthor")
      .field("authorName", quotedLiteral(value.authorName))
      .field("authorMail", quotedLiteral(value.authorMail))
      .field("authorTimestamp", std::to_string(value.authorTimestamp))
      .field("authorTimezone", std::to_string(value.authorTimezone))
      .done(precedence, following);
}

// Both alternatives have one argument, so the result is bare at precedence 0 and in parentheses
// when it is itself an argument, as in header.
std::string showsObjectPtr(int precedence, const ObjectPtr& value, std::string_view following) {
  return std::visit(Overloaded{
                        [&](const PtrRef& p) { return prefix(precedence, "PtrRef", {refToHexString(p.ref)}, following); },
                        [&](const PtrOfs& p) {
                          return prefix(precedence, "PtrOfs", {std::to_string(p.distance)}, following);
                        },
                    },
                    value);
}

std::string showsObjectInfo(int precedence, const ObjectInfo& value, std::string_view following) {
  // List elements are written at precedence 0, since brackets and commas already separate them;
  // the chain is built first because a field takes finished text.
  std::string chains = "[";
  for (size_t i = 0; i < value.oiChains.size(); ++i) {
    if (i > 0) chains += ',';
    chains += showsObjectPtr(0, value.oiChains[i]);
  }
  chains += "]";
  return RecordText("ObjectInfo")
      .field("oiHeader", header(value.oiHeader))
      .field("oiData", chunksOf(value.oiData, 0))
      .field("oiChains", chains)
      .done(precedence, following);
}

// The nested people are written at precedence 0 and without a following text; only done applies
// the caller's two values, to the whole record.
std::string showsCommitInfo(int precedence, const CommitInfo& value, std::string_view following) {
  return RecordText("CommitInfo")
      .field("commitTree", refToHexString(value.commitTree))
      .field("commitParents", showRefList(value.commitParents))
      .field("commitAuthor", showsCommitAuthor(0, value.commitAuthor))
      .field("commitCommitter", showsCommitAuthor(0, value.commitCommitter))
      .field("commitMessage", quotedLiteral(value.commitMessage))
      .done(precedence, following);
}

// The tagName field holds a person, not a text, and so goes through showsCommitAuthor.
std::string showsTagInfo(int precedence, const TagInfo& value, std::string_view following) {
  return RecordText("TagInfo")
      .field("tagRef", refToHexString(value.tagRef))
      .field("tagObjectType", showsObjectType(0, value.tagObjectType))
      .field("tagBlob", quotedLiteral(value.tagBlob))
      .field("tagName", showsCommitAuthor(0, value.tagName))
      .field("tagS", quotedLiteral(value.tagS))
      .done(precedence, following);
}

std::string showsObject(int precedence, const Object& value, std::string_view following) {
  // Values nested in a constructor are written at this precedence, giving "Commit (CommitInfo
  // {...})". Tree entries skip it because their brackets already delimit them.
  constexpr int arg = kArgumentPrecedence;
  return std::visit(Overloaded{
                        [&](const Tree& t) { return prefix(precedence, "Tree", {treeEntries(t.entries)}, following); },
                        [&](const Blob& b) { return prefix(precedence, "Blob", {chunksOf(b.bytes, arg)}, following); },
                        [&](const Commit& c) {
                          return prefix(precedence, "Commit", {showsCommitInfo(arg, c.info)}, following);
                        },
                        [&](const Tag& t) { return prefix(precedence, "Tag", {showsTagInfo(arg, t.info)}, following); },
                    },
                    value);
}

std::string showsPackedRefKind(int precedence, const PackedRefKind& value, std::string_view following) {
  // Shared by the three kinds that hold one ref and one name; RefRemote differs, with its remote's
  // name first and then a list of pairs.
  auto named = [&](std::string_view name, const Ref& ref, const std::string& text) {
    return prefix(precedence, name, {refToHexString(ref), quotedLiteral(text)}, following);
  };
  return std::visit(Overloaded{
                        [&](const RefLocal& r) { return named("RefLocal", r.ref, r.name); },
                        [&](const RefOther& r) { return named("RefOther", r.ref, r.name); },
                        [&](const RefTag& r) { return named("RefTag", r.ref, r.name); },
                        [&](const RefRemote& r) {
                          return prefix(precedence, "RefRemote", {quotedLiteral(r.remote), remotePairs(r.branches)},
                                        following);
                        },
                    },
                    value);
}

std::string showsObjectLocation(int precedence, const ObjectLocation& value, std::string_view following) {
  // All lambdas must return the same type, std::string. NotFound has no arguments, so it stays
  // without parentheses at any precedence.
  return std::visit(Overloaded{
                        [&](const NotFound&) { return "NotFound" + std::string(following); },
                        [&](const Loose& l) { return prefix(precedence, "Loose", {refToHexString(l.ref)}, following); },
                        [&](const Packed& p) {
                          return prefix(precedence, "Packed", {refToHexString(p.pack), std::to_string(p.offset)},
                                        following);
                        },
                    },
                    value);
}

std::string showsChunkChain(int precedence, const std::vector<std::string_view>& chunks, std::string_view following) {
  // Written from the last chunk outwards, so a long chain needs no recursion.
  std::string text = "Empty";
  // The index is tested before it is lowered, so the unsigned count runs from size - 1 down to 0
  // and the body is skipped for no chunks, leaving a bare "Empty".
  for (size_t i = chunks.size(); i-- > 0;) {
    // Only the first chunk is outermost and takes the caller's precedence; each later one is an
    // argument of the chunk before it. With quoted chunks A and B at precedence 0, the text grows
    // from "(Chunk B Empty)" to "Chunk A (Chunk B Empty)".
    int p = i == 0 ? precedence : kArgumentPrecedence;
    text = "Chunk " + quotedLiteral(chunks[i]) + " " + text;
    if (p >= kArgumentPrecedence) text = "(" + text + ")";
  }
  return text + std::string(following);
}

// Chooses the function at compile time and starts at precedence 0 with no outer parentheses.
// ObjectLocation is the final else, so a new type needs a branch of its own above it.
template <typename T>
std::string showValue(const T& value) {
  if constexpr (std::is_same_v<T, CommitAuthor>) return showsCommitAuthor(0, value);
  else if constexpr (std::is_same_v<T, ObjectPtr>) return showsObjectPtr(0, value);
  else if constexpr (std::is_same_v<T, ObjectInfo>) return showsObjectInfo(0, value);
  else if constexpr (std::is_same_v<T, CommitInfo>) return showsCommitInfo(0, value);
  else if constexpr (std::is_same_v<T, TagInfo>) return showsTagInfo(0, value);
  else if constexpr (std::is_same_v<T, Object>) return showsObject(0, value);
  else if constexpr (std::is_same_v<T, PackedRefKind>) return showsPackedRefKind(0, value);
  else return showsObjectLocation(0, value);
}

// The template's body is in this source file, so other sources can link only to the types
// instantiated here; a new type needs a line in this list too.
template std::string showValue(const CommitAuthor&);
template std::string showValue(const ObjectPtr&);
template std::string showValue(const ObjectInfo&);
template std::string showValue(const CommitInfo&);
template std::string showValue(const TagInfo&);
template std::string showValue(const Object&);
template std::string showValue(const PackedRefKind&);
template std::string showValue(const ObjectLocation&);

}  // namespace kelvora::git
