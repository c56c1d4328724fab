#pragma once

#include "api/Outcome.h"

#include <QString>

// Every refusal of the office core: the user-facing text, which is also what the log shows.
struct OfficeError {
  QString message;
};

// The value of an office operation or the refusal that stopped it.
template <typename T>
using OfficeOutcome = Outcome<T, OfficeError>;

// An operation that yields nothing but can be refused.
struct OfficeDone {};
