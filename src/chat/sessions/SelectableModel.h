#pragma once

#include "chat/sessions/ThinkingControl.h"

#include <QString>

// One answer model the user may pick for a session.
struct SelectableModel {
  QString model;
  QString name;
  QString tag;
  bool isDefault = false;
  QString vendor;
  ThinkingControl thinkingControl = ThinkingControl::toggle;

  friend bool operator==(const SelectableModel&, const SelectableModel&) = default;
};
