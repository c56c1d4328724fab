#pragma once

#include <QString>

// A parameter of the matched skill that input assist still needs.
struct InputAssistMissingField {
  QString name;
  QString label;

  bool operator==(const InputAssistMissingField&) const = default;
};
