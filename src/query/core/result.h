// What a query answers: an error text for the browser, or a value. Expected
// failures travel as values; corrupt data throws text::FatalError instead.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kelvora::query {

// The error side of a Result: a fixed message, often followed by the item.
struct ErrorText {
  std::string message;
  friend bool operator==(const ErrorText&, const ErrorText&) = default;
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<1>, std::move(value)) {}
  Result(ErrorText error) : state_(std::in_place_index<0>, std::move(error)) {}

  bool isError() const { return state_.index() == 0; }
  explicit operator bool() const { return !isError(); }
  const std::string& error() const { return std::get<0>(state_).message; }

  const T& value() const& { return std::get<1>(state_); }
  T& value() & { return std::get<1>(state_); }
  T&& value() && { return std::get<1>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<ErrorText, T> state_;
};

// An error Result of any type: `return fail("Can't find commit (" + hex + ")");`
inline ErrorText fail(std::string message) { return ErrorText{std::move(message)}; }

}  // namespace kelvora::query
