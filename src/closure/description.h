// One static description per described type, read by both the JSON writer
// and the externs printer, so the JSON a reply carries and the shape the
// externs declare for it cannot drift apart.
//
// A description is a specialisation of `Describe<T>` with a `kind` and a
// `name` (the type name of the externs), and per kind:
//   Val      a primitive: `write(value, out)` appends its JSON text to a JsonOutput;
//   Record   `members`: a constant tuple of `Member`s (key, getter), in the
//            order the externs list them and the JSON writes them;
//   Typedef  `Underlying` and `convert(value)`: written and printed as the
//            underlying type (a `Ref` is a string of hex digits);
//   Enum     `Representation`, `values`, `entryName(v)` and `convert(v)`:
//            written as the representation value, declared with its entries;
//   Array    `Element`: a std::vector, written as a JSON array.
// Only what the replies use exists: tuples, functions, maps and arrays that
// refuse to be written are used by nothing, so they have no kind here.
//
// Descriptions are constants (constexpr data, stateless getters): nothing is
// built at run time, so any number of threads may read them from the start.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "closure/json_string.h"

namespace kelvora::closure {

enum class Kind : std::uint8_t { Val, Record, Typedef, Enum, Array };

// Specialised for every described type.
template <class T>
struct Describe;

template <class T>
concept Described = requires {
  { Describe<T>::kind } -> std::convertible_to<Kind>;
  { Describe<T>::name } -> std::convertible_to<std::string_view>;
};

// The name under which T is declared ("Array" for every array).
template <Described T>
constexpr std::string_view typeName() {
  return Describe<T>::name;
}

// The name a nested description goes by when the printer asks whether it is
// declared: arrays have none, so they are always spelled out.
template <Described T>
constexpr std::string_view descriptionName() {
  if constexpr (Describe<T>::kind == Kind::Array) {
    return {};
  } else {
    return Describe<T>::name;
  }
}

// True for a key that the writer may put between quotes as it is.
constexpr bool isPlainKey(std::string_view key) {
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>') return false;
  }
  return true;
}

// One member of a record: its JSON key and the getter of its value (a
// pointer to a field, or a function of the record for computed members). An
// optional member is an array left out of the JSON when it is empty (declared
// `(T|undefined)`), so a record that rarely needs it keeps its usual text.
template <class Record, class Getter, bool IsOptional = false>
struct Member {
  using Value = std::remove_cvref_t<std::invoke_result_t<const Getter&, const Record&>>;
  static constexpr bool optional = IsOptional;

  // constexpr, not consteval: clang 14 crashes on consteval calls taking a
  // lambda. Descriptions are constexpr data, so the checks still run at build time.
  constexpr Member(std::string_view memberKey, Getter memberGetter) : key(memberKey), get(memberGetter) {
    // Keys are written without escaping; a key that would need it fails the build.
    if (!isPlainKey(memberKey)) throw "a JSON key must be plain ASCII without quote, backslash, < or >";
    if (memberKey.size() + 4 > kKeyTextRoom) throw "a JSON key must be short";
    std::size_t n = 0;
    keyText[n++] = ',';
    keyText[n++] = '"';
    for (char c : memberKey) keyText[n++] = c;
    keyText[n++] = '"';
    keyText[n++] = ':';
    keyTextLength = n;
  }

  decltype(auto) operator()(const Record& record) const { return std::invoke(get, record); }

  // `,"key":`, written before every member; the first member drops the comma.
  constexpr std::string_view separatedKey() const { return {keyText, keyTextLength}; }

  static constexpr std::size_t kKeyTextRoom = 32;
  std::string_view key;
  Getter get;
  char keyText[kKeyTextRoom + 1] = {};  // one spare byte: a copy may start after the comma
  std::size_t keyTextLength = 0;
};

template <class Record, class Getter>
constexpr auto member(std::string_view key, Getter get) {
  return Member<Record, Getter>(key, get);
}

template <class Record, class Getter>
constexpr auto optionalMember(std::string_view key, Getter get) {
  return Member<Record, Getter, true>(key, get);
}

// --- Primitives ----------------------------------------------------------------

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct Describe<T> {
  static constexpr Kind kind = Kind::Val;
  static constexpr std::string_view name = "number";
  static void write(T value, JsonOutput& out) {
    constexpr std::size_t kMaxDigits = 24;
    char* const at = out.room(kMaxDigits);
    out.advance(std::to_chars(at, at + kMaxDigits, value).ptr);
  }
};

template <>
struct Describe<bool> {
  static constexpr Kind kind = Kind::Val;
  static constexpr std::string_view name = "boolean";
  static void write(bool value, JsonOutput& out) { out.append(value ? "true" : "false"); }
};

// Strings are bytes: written through the one lenient UTF-8 repair.
template <>
struct Describe<std::string_view> {
  static constexpr Kind kind = Kind::Val;
  static constexpr std::string_view name = "string";
  static void write(std::string_view value, JsonOutput& out) { appendJsonString(value, out); }
};

template <>
struct Describe<std::string> : Describe<std::string_view> {};

// The element's description is looked up only when used, so a record may hold
// an array of itself.
template <class E>
struct Describe<std::vector<E>> {
  static constexpr Kind kind = Kind::Array;
  static constexpr std::string_view name = "Array";
  using Element = E;
};

}  // namespace kelvora::closure
