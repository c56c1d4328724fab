#pragma once

#include <QString>

#include <utility>
#include <variant>

// Every refusal of the office core: the user-facing text, which is also what the log shows.
struct OfficeError {
  QString message;
};

// The value of an office operation or the refusal that stopped it.
template <typename T>
class OfficeOutcome : public std::variant<T, OfficeError> {
 public:
  using std::variant<T, OfficeError>::variant;

  bool isOk() const { return this->index() == 0; }
  const T& value() const { return std::get<0>(*this); }
  T& value() { return std::get<0>(*this); }
  const OfficeError& error() const { return std::get<1>(*this); }
};

// An operation that yields nothing but can be refused.
struct OfficeDone {};
