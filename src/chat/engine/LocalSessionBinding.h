#pragma once

#include <QString>

#include <optional>

// What a session is bound to on this machine, as its listed conversation says: the folder (its
// own, else its project's; present but empty still counts as a folder session) and the
// spreadsheet file (empty: none).
struct LocalSessionBinding {
  std::optional<QString> folderPath;
  QString excelFilePath;

  friend bool operator==(const LocalSessionBinding&, const LocalSessionBinding&) = default;
};
