#pragma once

#include <QString>

// Why the settings page's request was refused: the text the page shows as it stands.
struct SettingsRefusal {
  QString text;
};
