#pragma once

#include "features/travel/TravelSessionSummary.h"

#include <QAbstractButton>

class HoverFade;
class QLabel;
class ThemeManager;

// One saved session in the history column: an accent bar and tint while it is the open one,
// its title (two lines at most) and when it was first saved. The row is one button; its context
// menu deletes the session.
class TravelSessionRow : public QAbstractButton {
  Q_OBJECT

 public:
  TravelSessionRow(const TravelSessionSummary& session, bool isActive, ThemeManager& theme,
                   QWidget* parent = nullptr);

  const TravelSessionSummary& session() const { return session_; }
  bool isActive() const { return isActive_; }
  bool isHovered() const;
  QString timeText() const;

  // "HH:mm" today, "昨天" yesterday, else "M月d日", in the computer's own time zone.
  static QString timeLabel(const QDateTime& at, const QDateTime& now);

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void deleteRequested(const TravelSessionSummary& session);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void applyColours();

  TravelSessionSummary session_;
  bool isActive_ = false;
  ThemeManager& theme_;
  HoverFade* hover_;
  QLabel* title_ = nullptr;
  QLabel* time_ = nullptr;
};
