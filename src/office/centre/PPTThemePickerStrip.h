#pragma once

#include "office/centre/CentreKit.h"
#include "office/presentation/PresentationRecords.h"

#include <QAbstractButton>
#include <QWidget>

class PPTService;
class QHBoxLayout;
class ThemeManager;

// One theme of the strip: a paper swatch with the theme's accent bar along its bottom, the
// selection ring or a faint rim, and the theme's name below.
class PPTThemeChip : public CentreHoverButton {
  Q_OBJECT

 public:
  PPTThemeChip(const PPTRemoteTheme& theme, ThemeManager& colours, QWidget* parent = nullptr);

  const PPTRemoteTheme& theme() const { return theme_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  // The swatch's paper and accent: the theme's colours, or white and the system blue when a
  // colour text cannot be read.
  QColor paperColor() const;
  QColor accentBarColor() const;
  // The rim's colour and width in the chip's current state.
  QColor rimColor() const;
  qreal rimWidth() const { return selected_ ? 2 : 1; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PPTRemoteTheme theme_;
  ThemeManager& colours_;
  bool selected_ = false;
};

// The theme strip of the presentation chat: "主题" and a horizontally scrolling row of chips,
// one per theme the chat offers; a click makes that theme the chat's selected one.
class PPTThemePickerStrip : public QWidget {
  Q_OBJECT

 public:
  PPTThemePickerStrip(PPTService& service, ThemeManager& theme, QWidget* parent = nullptr);

  QList<PPTThemeChip*> chips() const { return chips_; }

 private:
  void rebuild();
  void syncSelection();

  PPTService& service_;
  ThemeManager& theme_;
  QHBoxLayout* row_ = nullptr;
  QList<PPTThemeChip*> chips_;
};
