#include "web/WebTheme.h"

#include "ui/Theme.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

const QStringList kThemeRoles = {QStringLiteral("pageBg"),        QStringLiteral("surface"),
                                 QStringLiteral("border"),        QStringLiteral("textPrimary"),
                                 QStringLiteral("textSecondary"), QStringLiteral("accent")};

int component(double value) {
  return static_cast<int>(std::round(value * 255.0));  // std::round rounds half away from zero
}

}  // namespace

std::optional<QString> cssColor(const QColor& color) {
  if (!color.isValid()) return std::nullopt;
  const QColor rgb = color.toRgb();
  const int r = component(rgb.redF()), g = component(rgb.greenF()), b = component(rgb.blueF());
  if (rgb.alphaF() >= 0.999) {
    return QString::asprintf("#%02x%02x%02x", r, g, b);
  }
  return QString::asprintf("rgba(%d, %d, %d, %.3f)", r, g, b, rgb.alphaF());
}

std::optional<DesignWebTheme> makeDesignWebTheme(const Theme& theme, bool dark) {
  const QList<std::pair<QString, QColor>> roles = {
      {QStringLiteral("pageBg"), theme.background},
      {QStringLiteral("surface"), theme.surfaceBackground},
      {QStringLiteral("border"), theme.border},
      {QStringLiteral("textPrimary"), theme.text},
      {QStringLiteral("textSecondary"), theme.textSecondary},
      {QStringLiteral("accent"), theme.accent}};
  DesignWebTheme web;
  for (const auto& [role, color] : roles) {
    if (const auto css = cssColor(color)) web.colors.insert(role, *css);
  }
  if (web.colors.isEmpty()) return std::nullopt;
  web.mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
  return web;
}

std::optional<QString> DesignWebTheme::jsonText() const {
  QJsonObject roles;
  for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
    if (kThemeRoles.contains(it.key())) roles.insert(it.key(), it.value());
  }
  if (roles.isEmpty()) return std::nullopt;
  const QJsonObject object{{QStringLiteral("colors"), roles}, {QStringLiteral("mode"), mode}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
