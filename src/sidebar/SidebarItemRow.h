#pragma once

#include <QWidget>

class HoverFade;
class QPainter;
class ThemeManager;

// A row of the centres' project and expert lists: an inset highlight that fades in under the
// pointer, a leading symbol, and while hovered a "+" button at the right end. A click on the
// button asks for a new session (newSessionRequested()); elsewhere it opens the row's item
// (opened()). Both actions are the list's.
class SidebarItemRow : public QWidget {
  Q_OBJECT

 public:
  bool isActive() const { return isActive_; }
  bool isHovering() const;
  // The hover button's rectangle (18 × 18), where a click starts a session.
  QRectF newSessionButtonRect() const;

 Q_SIGNALS:
  void opened();
  void newSessionRequested();

 protected:
  SidebarItemRow(bool isActive, ThemeManager& theme, QWidget* parent);

  // Paints the highlight, `symbol` at the left and, while hovered, the "+" button; returns
  // where the row's text must end on the right.
  qreal paintFrame(QPainter& painter, const QString& symbol) const;

  void mouseReleaseEvent(QMouseEvent* event) override;

  const bool isActive_;
  ThemeManager& theme_;

 private:
  HoverFade* hover_;
};
