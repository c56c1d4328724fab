#pragma once

#include <QMap>
#include <QString>

#include <optional>

class QColor;
struct Theme;

// The theme handed to embedded pages: "light" or "dark" and CSS colours of six roles.
struct DesignWebTheme {
  QString mode;
  QMap<QString, QString> colors;  // pageBg, surface, border, textPrimary, textSecondary, accent

  bool operator==(const DesignWebTheme&) const = default;
  // {"colors": {...}, "mode": ...} with sorted keys; none when no role is left.
  std::optional<QString> jsonText() const;
};

// "#rrggbb" for opaque colours, "rgba(r, g, b, a.aaa)" otherwise; none for an invalid colour.
std::optional<QString> cssColor(const QColor& color);
std::optional<DesignWebTheme> makeDesignWebTheme(const Theme& theme, bool dark);
