#pragma once

#include "api/DomainError.h"

#include <utility>
#include <variant>

// How an operation ended: its value or the error that stopped it. New operations complete
// with an Outcome unless the system names another shape for them. It is the variant itself,
// so std::get_if and std::visit work on it as well.
template <typename T>
class Outcome : public std::variant<T, DomainError> {
 public:
  using std::variant<T, DomainError>::variant;

  bool isOk() const { return this->index() == 0; }
  // Only when isOk().
  const T& value() const { return std::get<0>(*this); }
  // Only when !isOk().
  const DomainError& error() const { return std::get<1>(*this); }
};
