#pragma once

#include "api/DomainError.h"

#include <type_traits>
#include <utility>
#include <variant>

// How an operation ended: its value or the error that stopped it. New operations complete
// with an Outcome unless the system names another shape for them. The error is the service's
// `DomainError` unless an area refuses in terms of its own, and never the value's own type. It
// is the variant itself, so std::get_if and std::visit work on it as well.
template <typename T, typename E = DomainError>
class Outcome : public std::variant<T, E> {
  static_assert(!std::is_same_v<T, E>, "an outcome's value and error need types of their own");

 public:
  using std::variant<T, E>::variant;

  bool isOk() const { return this->index() == 0; }
  // Only when isOk().
  const T& value() const { return std::get<0>(*this); }
  T& value() { return std::get<0>(*this); }
  // Only when !isOk().
  const E& error() const { return std::get<1>(*this); }
};
