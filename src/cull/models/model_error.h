// ModelError: the error of loading and using a model, and its text form,
// which is what callers log or pass on.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "base/result.h"

namespace lumvane::models {

class ModelError {
 public:
  enum class Kind { Other, NotLicensed, MissingFile, UnsupportedCapability };

  // The message itself.
  static ModelError other(std::string message) { return {Kind::Other, std::move(message)}; }
  // "model not licensed for production: " + description.
  static ModelError not_licensed(std::string description) { return {Kind::NotLicensed, std::move(description)}; }
  // "model file missing: " + path.
  static ModelError missing_file(std::string path) { return {Kind::MissingFile, std::move(path)}; }
  // "unsupported capability: " + name.
  static ModelError unsupported_capability(std::string name) {
    return {Kind::UnsupportedCapability, std::move(name)};
  }

  Kind kind() const { return kind_; }
  // What the variant carries: the message, description, path or name.
  const std::string& detail() const { return detail_; }
  std::string text() const;
  Error to_error() const { return Error{text()}; }

 private:
  ModelError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// A value of T, or a ModelError.
template <class T>
using ModelResult = BasicResult<T, ModelError>;

// Success, or a ModelError.
using ModelStatus = BasicResult<std::monostate, ModelError>;
inline ModelStatus model_ok() { return std::monostate{}; }

}  // namespace lumvane::models
