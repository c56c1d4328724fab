#include "ui/SceneHallColors.h"

#include "ui/ColorFromHex.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

#include <QHash>
#include <QString>

namespace {

struct Rgb {
  double red;
  double green;
  double blue;
};

// The catalogue's own categories, in the colours the hall has always shown them in.
const QHash<QString, Rgb>& builtinCategoryColours() {
  static const QHash<QString, Rgb> table = {
      {QStringLiteral("design"), {0.85, 0.20, 0.52}},
      {QStringLiteral("hr"), {0.06, 0.60, 0.68}},
      {QStringLiteral("flow"), {0.06, 0.60, 0.68}},
      {QStringLiteral("recruit"), {0.13, 0.55, 0.35}},
      {QStringLiteral("erp"), {0.85, 0.47, 0.06}},
      {QStringLiteral("brand"), {0.55, 0.34, 0.86}},
      {QStringLiteral("expert"), {0.66, 0.47, 0.05}},
      {QStringLiteral("general"), {0.23, 0.36, 0.86}},
      {QStringLiteral("report"), {0.23, 0.36, 0.86}},
      {QStringLiteral("media"), {0.91, 0.35, 0.05}},
      {QStringLiteral("doc"), {0.05, 0.65, 0.47}},
      {QStringLiteral("data"), {0.44, 0.28, 0.91}},
      {QStringLiteral("feishu"), {0.97, 0.40, 0.03}},
      {QStringLiteral("kzq"), {0.28, 0.38, 0.45}},
  };
  return table;
}

}  // namespace

SceneHallColors SceneHallColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return SceneHallColors{
      .windowBackground = theme.background,
      .textBackground = theme.surfaceBackground,
      .label = theme.label,
      .secondaryLabel = theme.secondaryLabel,
      .accent = theme.systemAccent,
      .orange = system.orange,
      .tileSymbol = Qt::white,
      .backdrop = withOpacity(Qt::black, 0.4),
      .shadow = withOpacity(Qt::black, 0.3),
  };
}

bool SceneHallColors::isDarkMode() {
  return sharedThemeIsDark();
}

quint32 SceneHallColors::fnv1a(const QString& key) {
  quint32 hash = 2166136261u;
  for (const char byte : key.toUtf8()) {
    hash ^= quint32(quint8(byte));
    hash *= 16777619u;
  }
  return hash;
}

QColor SceneHallColors::categoryColor(const QString& key,
                                      const std::optional<QString>& serviceColor, bool isDark) {
  if (serviceColor)
    if (const std::optional<QColor> own = colorFromSixHexDigits(*serviceColor)) return *own;
  const auto builtin = builtinCategoryColours().constFind(key);
  if (builtin != builtinCategoryColours().constEnd())
    return QColor::fromRgbF(float(builtin->red), float(builtin->green), float(builtin->blue));
  if (key.isEmpty()) return forDarkMode(isDark).secondaryLabel;
  const double hue = double(fnv1a(key) % 360) / 360.0;
  return QColor::fromHsvF(float(hue), 0.62f, 0.78f);
}

QColor SceneHallColors::desaturated(const QColor& colour, qreal factor) {
  QColor hsv = colour.toHsv();
  return QColor::fromHsvF(hsv.hsvHueF(), float(hsv.hsvSaturationF() * factor), hsv.valueF(),
                          hsv.alphaF());
}
