// The description-driven JSON writer: streams a described value as compact
// JSON into one string. Records become objects with their members in
// description order (readers look members up by name), typedefs and enums
// become their underlying or representation value, arrays keep their order.
// The caller sends the string only once it is whole, so a failure while
// writing (a throwing getter, memory) can never leave a partial body.
//
// A record that holds an array of itself (a tree-diff element's children) is
// written with an explicit stack, so a tree of any depth cannot exhaust the
// thread's stack; every other nesting is bounded by the types themselves.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "closure/description.h"
#include "closure/json_output.h"

namespace kelvora::closure {

template <Described T>
void appendJson(const T& value, JsonOutput& out);

namespace detail {

template <class T>
constexpr std::size_t memberCount = std::tuple_size_v<std::remove_cvref_t<decltype(Describe<T>::members)>>;

template <class R, std::size_t I>
using MemberValue = typename std::tuple_element_t<I, std::remove_cvref_t<decltype(Describe<R>::members)>>::Value;

template <class R, std::size_t I>
constexpr bool isSelfArray = std::is_same_v<MemberValue<R, I>, std::vector<R>>;

template <class R>
constexpr bool holdsArrayOfItself = []<std::size_t... I>(std::index_sequence<I...>) {
  return (isSelfArray<R, I> || ...);
}(std::make_index_sequence<memberCount<R>>{});

// True when no two members of R share a key: each key names one member.
template <class R>
constexpr bool keysAreUnique() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    const std::string_view keys[] = {std::string_view(), std::get<I>(Describe<R>::members).key...};
    for (std::size_t a = 1; a < std::size(keys); ++a) {
      for (std::size_t b = a + 1; b < std::size(keys); ++b) {
        if (keys[a] == keys[b]) return false;
      }
    }
    return true;
  }(std::make_index_sequence<memberCount<R>>{});
}

// `,"key":` (no comma before the first member).
template <std::size_t I, class M>
void appendKey(const M& m, JsonOutput& out) {
  constexpr std::size_t skip = I == 0 ? 1 : 0;
  out.appendShort<M::kKeyTextRoom>(m.keyText + skip, m.keyTextLength - skip);
}

// The key and value of member I; an empty optional member writes nothing.
template <std::size_t I, class M, class R>
void appendMember(const M& m, const R& record, JsonOutput& out) {
  if constexpr (M::optional) {
    static_assert(I != 0, "the first member of a record is always written");
    const auto& value = m(record);
    if (value.empty()) return;
    appendKey<I>(m, out);
    appendJson(value, out);
  } else {
    appendKey<I>(m, out);
    appendJson(m(record), out);
  }
}

template <class R>
void appendPlainRecord(const R& record, JsonOutput& out) {
  out.put('{');
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (appendMember<I>(std::get<I>(Describe<R>::members), record, out), ...);
  }(std::make_index_sequence<memberCount<R>>{});
  out.put('}');
}

// The same text as appendPlainRecord, with the self-arrays walked on a stack.
template <class R>
void appendRecursiveRecord(const R& root, JsonOutput& out) {
  struct Frame {
    const R* record;
    std::size_t member;  // next member to write
    std::size_t child;   // next element of the self-array being written
  };
  std::vector<Frame> stack{{&root, 0, 0}};
  out.put('{');
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.member == memberCount<R>) {
      out.put('}');
      stack.pop_back();
      continue;
    }
    const R* descend = nullptr;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((frame.member == I
            ? [&] {
                const auto& m = std::get<I>(Describe<R>::members);
                if constexpr (isSelfArray<R, I>) {
                  const std::vector<R>& children = m(*frame.record);
                  if (frame.child == 0) {
                    appendKey<I>(m, out);
                    out.put('[');
                  }
                  if (frame.child < children.size()) {
                    if (frame.child != 0) out.put(',');
                    descend = &children[frame.child++];
                    return;
                  }
                  out.put(']');
                } else {
                  appendMember<I>(m, *frame.record, out);
                }
                ++frame.member;
                frame.child = 0;
              }()
            : void()),
       ...);
    }(std::make_index_sequence<memberCount<R>>{});
    if (descend != nullptr) {
      out.put('{');
      stack.push_back({descend, 0, 0});  // `frame` is not used after this
    }
  }
}

}  // namespace detail

inline constexpr std::size_t kPrefetchAhead = 4;

template <Described T>
void appendJson(const T& value, JsonOutput& out) {
  using D = Describe<T>;
  if constexpr (D::kind == Kind::Record) {
    static_assert(detail::keysAreUnique<T>(), "two members of one record share a JSON key");
    if constexpr (detail::holdsArrayOfItself<T>) {
      detail::appendRecursiveRecord(value, out);
    } else {
      detail::appendPlainRecord(value, out);
    }
  } else if constexpr (D::kind == Kind::Array) {
    out.put('[');
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<typename D::Element, std::string>) {
        // Lines live in blocks of their own: fetch a few ahead of the writer.
        if (i + kPrefetchAhead < n) __builtin_prefetch(value[i + kPrefetchAhead].data());
      }
      if (i != 0) out.put(',');
      appendJson(value[i], out);
    }
    out.put(']');
  } else if constexpr (D::kind == Kind::Typedef || D::kind == Kind::Enum) {
    appendJson(D::convert(value), out);
  } else {
    D::write(value, out);
  }
}

template <Described T>
void appendJson(const T& value, std::string& out) {
  JsonOutput output;
  appendJson(value, output);
  out += output.text();
}

// The whole JSON text of `value`.
template <Described T>
std::string toJson(const T& value) {
  JsonOutput output;
  appendJson(value, output);
  return std::string(output.text());
}

}  // namespace kelvora::closure
