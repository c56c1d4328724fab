#pragma once

#include "ui/KitText.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class ThemeManager;
struct Theme;

// The small pieces of layout the settings views share: text in a theme role (the kit's), the
// divider, the rounded card and the section header with its tinted symbol tile. Colours are read
// from the theme manager each time they paint, so a theme switch needs no rebuild.
namespace SettingsLook {

using Role = KitThemeColour;

// The kit's label in `font` whose text colour follows `role` of the current theme.
QLabel* label(const QString& text, const QFont& font, ThemeManager& theme, Role role,
              QWidget* parent = nullptr);

Role text();
Role secondary();
Role primary();
// A role at an opacity.
Role faded(Role role, qreal opacity);

}  // namespace SettingsLook

// A one-point line in the border colour, horizontal or vertical.
class SettingsDivider : public QWidget {
 public:
  SettingsDivider(ThemeManager& theme, Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
};

// A rounded box on the surface colour with a one-point outline; its layout is the caller's.
class SettingsCard : public QWidget {
 public:
  struct Look {
    qreal radius = 12;
    // The outline's colour: the border colour at 0.6, or the text colour at 0.08 (frame card).
    bool textOutline = false;
  };
  SettingsCard(ThemeManager& theme, Look look, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  Look look_;
};

// A 30-point tile of the tint at 0.14 with the symbol in the tint: the section header's icon.
class SettingsSymbolTile : public QWidget {
 public:
  SettingsSymbolTile(ThemeManager& theme, QString symbol, std::function<QColor()> tint,
                     QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QString symbol_;
  std::function<QColor()> tint_;
};

// The settings window's title row laid out on `header`: "设置" at the left, then room for what
// the caller puts at the right.
QHBoxLayout* settingsTitleRow(ThemeManager& theme, QWidget* header, const QMargins& margins);

// A section header: the symbol tile and the title, 8 points of room above. No tint: primary.
QWidget* settingsSectionHeader(ThemeManager& theme, const QString& title, const QString& symbol,
                               std::function<QColor()> tint = {}, QWidget* parent = nullptr);
