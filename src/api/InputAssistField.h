#pragma once

#include <QString>

// A parameter of the matched skill that input assist filled from the user's text.
struct InputAssistField {
  QString name;
  QString label;
  QString value;

  bool operator==(const InputAssistField&) const = default;
};
