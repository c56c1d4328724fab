#pragma once

#include "api/APIError.h"
#include "api/DomainError.h"

#include <QString>

#include <optional>
#include <variant>

namespace LoginErrorText {

// The error's description of a failed sign-in request, as the error line shows it; none for
// a success.
template <typename T>
std::optional<QString> of(const std::variant<T, APIError, DomainError>& result) {
  if (const auto* error = std::get_if<APIError>(&result)) return error->description();
  if (const auto* error = std::get_if<DomainError>(&result)) return error->description;
  return std::nullopt;
}

}  // namespace LoginErrorText
