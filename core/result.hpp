#pragma once
// Expected failures travel as values; the error is the text the user will read.
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace narvi {

template <class E>
struct Failure {
  E error;
};

inline Failure<std::string> fail(std::string text) { return {std::move(text)}; }

template <class E>
Failure<E> fail_with(E error) {
  return {std::move(error)};
}

using Unit = std::monostate;

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class E2>
  Result(Failure<E2> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

using Status = Result<Unit>;
inline Status success() { return Unit{}; }

// The system's description of an errno value in the form users of this tool know:
// "Permission denied (os error 13)".
inline std::string os_error_text(int errnum) {
  char buffer[256];
  const char* text = strerror_r(errnum, buffer, sizeof buffer);  // GNU variant
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace narvi
