/*
 * Builds ModelError's text: a fixed prefix chosen by kind, followed by the detail, or the detail
 * alone for Other.
 */
#include "cull/models/model_error.h"

namespace lumvane::models {

std::string ModelError::text() const {
  switch (kind_) {
    case Kind::Other:
      return detail_;
    case Kind::NotLicensed:
      return "model not licensed for production: " + detail_;
    case Kind::MissingFile:
      return "model file missing: " + detail_;
    case Kind::UnsupportedCapability:
      return "unsupported capability: " + detail_;
  }
  // Reached only for a kind value outside the four enumerators, for example one cast from an
  // integer; the bare detail is returned.
  return detail_;
}

}  // namespace lumvane::models
