#pragma once

#include <QString>

#include <optional>

// An H5 page shown in the preview panel.
struct H5PreviewInfo {
  QString url;
  QString title;
  std::optional<QString> kzqToken;

  friend bool operator==(const H5PreviewInfo&, const H5PreviewInfo&) = default;
};
