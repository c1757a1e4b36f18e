// Result<T>: a value or an error text. Error texts are the exact words the user or the page
// sees, so they are carried unchanged across module boundaries. Not thread-safe by itself.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tovra {

struct Error {
  std::string text;
};

inline Error error(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : state_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).text;
  }
  Error take_error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : error_(std::move(err.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(failed_);
    return error_;
  }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

inline Result<void> success() {
  return {};
}

}  // namespace tovra

// Returns the error of a failed Result from the enclosing function (which must return a Result).
#define TOVRA_TRY(expr)                                    \
  do {                                                     \
    if (auto tovra_try_result = (expr); !tovra_try_result) \
      return std::move(tovra_try_result).take_error();     \
  } while (false)
