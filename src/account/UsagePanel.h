#pragma once

#include "account/UsageInk.h"

#include <QWidget>

class ThemeManager;

// The rounded card behind a part of the usage centre: a fill, an optional hairline edge, and
// whatever its layout holds.
class UsagePanel : public QWidget {
  Q_OBJECT

 public:
  UsagePanel(ThemeManager& theme, qreal radius, UsageInk fill, QWidget* parent = nullptr);

  void setEdge(UsageInk edge, qreal width);
  QColor fillColor() const;

  // A panel `height` high with `text` centred in the body style and the secondary colour: the
  // empty state of a board or chart.
  static UsagePanel* emptyState(ThemeManager& theme, qreal radius, const QString& text,
                                QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  ThemeManager& theme() const { return theme_; }

 private:
  ThemeManager& theme_;
  qreal radius_;
  UsageInk fill_;
  UsageInk edge_;
  qreal edgeWidth_ = 0;
};
