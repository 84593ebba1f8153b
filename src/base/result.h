// Status and Result<T>: a value, or an error whose text is the one the user reads.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace lumvane {

// An error text as the user reads it, unchanged from where it was made.
struct Error {
  std::string message;
};

// Success, or an Error. Success carries nothing.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error e) : error_(std::move(e.message)), failed_(true) {}  // NOLINT: implicit by design

  static Status ok() { return Status(); }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& message() const { return error_; }
  Error error() const { return Error{error_}; }

 private:
  std::string error_;
  bool failed_ = false;
};

// A value of T, or an error of type E. The accessors every result type
// shares; Result<T> below is the one commands use.
template <class T, class E>
class [[nodiscard]] BasicResult {
 public:
  BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  BasicResult(E e) : v_(std::in_place_index<1>, std::move(e)) {}          // NOLINT: implicit by design

  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }

  // REQUIRES: is_ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }

  // REQUIRES: !is_ok().
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

// A value of T, or an Error.
template <class T>
class [[nodiscard]] Result : public BasicResult<T, Error> {
 public:
  using BasicResult<T, Error>::BasicResult;

  // REQUIRES: !is_ok().
  const std::string& message() const { return this->error().message; }
  Status status() const { return this->is_ok() ? Status() : Status(this->error()); }
};

}  // namespace lumvane
