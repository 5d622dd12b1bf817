// The externs printer: descriptions as Closure-Compiler type expressions and
// declarations. Printing runs over an environment that remembers which type
// names are declared: a nested type is written by its name once declared,
// spelled out in full before, so the order of declarations decides the text.
//
// A type's name is taken at its own declaration, before its body is printed,
// so a record holding an array of itself names itself there. A self-reference
// reached while the record is spelled out undeclared inside another type is
// written by its name too, instead of repeating without end.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "closure/description.h"
#include "closure/json_writer.h"

namespace kelvora::closure {

struct ClosureEnvironment {
  std::set<std::string, std::less<>> declaredNames;
  std::vector<std::string> declarations;  // each ends with "\n\n"
  // Records being spelled out, innermost last (not part of the output state).
  std::vector<std::string_view> expanding;

  bool isDeclared(std::string_view name) const { return declaredNames.find(name) != declaredNames.end(); }
};

// Between two members of a record type: continuation lines line up under the first member.
inline constexpr std::string_view memberSeparator = ",\n                ";

template <Described T>
std::string renderTypeExpr(ClosureEnvironment& env);

// T by name when declared, else in full, taking T's name first.
template <Described T>
std::string renderNamedType(ClosureEnvironment& env) {
  const std::string_view name = typeName<T>();
  if (env.isDeclared(name)) return std::string(name);
  env.declaredNames.emplace(name);
  return renderTypeExpr<T>(env);
}

// A nested type: by name when declared, else in full (its name stays free).
template <Described T>
std::string renderTypeRef(ClosureEnvironment& env) {
  const std::string_view name = descriptionName<T>();
  if (env.isDeclared(name)) return std::string(name);
  return renderTypeExpr<T>(env);
}

// A member's type; an optional member may be missing from the record.
template <class M>
std::string renderMemberType(ClosureEnvironment& env) {
  std::string type = renderTypeRef<typename M::Value>(env);
  if constexpr (M::optional) type = "(" + type + "|undefined)";
  return type;
}

template <Described T>
std::string renderRecordType(ClosureEnvironment& env) {
  const std::string_view name = typeName<T>();
  if (std::find(env.expanding.begin(), env.expanding.end(), name) != env.expanding.end()) {
    return std::string(name);
  }
  env.expanding.push_back(name);
  std::string text = "{ ";
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((text += I == 0 ? std::string_view() : memberSeparator, text += std::get<I>(Describe<T>::members).key,
      text += ": ", text += renderMemberType<std::remove_cvref_t<decltype(std::get<I>(Describe<T>::members))>>(env)),
     ...);
  }(std::make_index_sequence<detail::memberCount<T>>{});
  text += " }";
  env.expanding.pop_back();
  return text;
}

template <Described T>
std::string renderTypeExpr(ClosureEnvironment& env) {
  using D = Describe<T>;
  if constexpr (D::kind == Kind::Record) {
    return renderRecordType<T>(env);
  } else if constexpr (D::kind == Kind::Array) {
    return "Array.<" + renderTypeRef<typename D::Element>(env) + ">";
  } else if constexpr (D::kind == Kind::Typedef) {
    return renderTypeRef<typename D::Underlying>(env);
  } else if constexpr (D::kind == Kind::Enum) {
    return renderNamedType<typename D::Representation>(env);
  } else {
    return std::string(D::name);
  }
}

// Appends the declaration of T: an enum with its entries, any other type as a typedef.
template <Described T>
void declareType(ClosureEnvironment& env) {
  using D = Describe<T>;
  const std::string expression = renderNamedType<T>(env);
  std::string text;
  if constexpr (D::kind == Kind::Enum) {
    text = "/** @enum {" + expression + "} */\nvar " + std::string(D::name) + " = {\n";
    bool first = true;
    for (const auto& value : D::values) {
      if (!first) text += ",\n";
      first = false;
      text += "   ";
      text += D::entryName(value);
      text += ": ";
      appendJson(D::convert(value), text);
    }
    text += "\n};\n\n";
  } else {
    text = "/** @typedef {" + expression + "} */\nvar " + std::string(D::name) + ";\n\n";
  }
  env.declarations.push_back(std::move(text));
}

// The declarations of the types in order, from an empty environment, joined.
template <Described... T>
std::string renderDeclarations() {
  ClosureEnvironment env;
  (declareType<T>(env), ...);
  std::string text;
  for (const auto& declaration : env.declarations) text += declaration;
  return text;
}

}  // namespace kelvora::closure
