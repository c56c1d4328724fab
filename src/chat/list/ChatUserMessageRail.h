#pragma once

#include "chat/list/RailGeometry.h"

#include <QWidget>

#include <optional>

class ThemeManager;

// The 16 px strip at the leading edge of the message list with one tick per loaded user
// message, drawn only while the pointer is over the strip: at rest the column's edge stays
// clear, and a picture of the conversation shows no stray lines beside the replies. Ticks grow
// under the pointer, which turns into a pointing hand on one; hovering one reports it (the list
// shows its preview card), and clicking one asks the list to jump to that message. With fewer
// than two items it draws nothing; an ellipsis on top says older messages are not loaded yet.
// Off the ticks its tooltip says what the lines are, and it carries that as its accessible name
// and description.
class ChatUserMessageRail : public QWidget {
  Q_OBJECT

 public:
  static constexpr int railWidth = 16;
  // What the pointer off the ticks is told the short lines are.
  static inline const QString guide =
      QStringLiteral("提问导航：每条短线是你的一次提问，指向它看预览，点击跳到那里");

  explicit ChatUserMessageRail(ThemeManager& theme, QWidget* parent = nullptr);

  void setItems(const QList<RailGeometry::Item>& items, bool hasEarlier);
  void setActiveId(const std::optional<QString>& id);
  const QList<RailGeometry::Item>& items() const { return items_; }
  RailGeometry::Ticks ticks() const;
  // Whether the ticks are drawn now: two items or more, and the pointer over the strip.
  bool showsTicks() const { return drawn() && pointerY_.has_value(); }

  // The pointer moved to `y` in the rail, or left it.
  void hoverAt(double y);
  void hoverEnded();
  // A click at `y`: reports the tick there, if any.
  void clickAt(double y);

  QSize sizeHint() const override { return {railWidth, 100}; }

 Q_SIGNALS:
  void selected(const QString& id);
  // The hovered item and the preview card's vertical centre; none and 0 when the hover ends.
  void hoverChanged(const std::optional<RailGeometry::Item>& item, double anchorY);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool drawn() const { return items_.size() >= 2; }

  ThemeManager& theme_;
  QList<RailGeometry::Item> items_;
  bool hasEarlier_ = false;
  std::optional<QString> activeId_;
  std::optional<double> pointerY_;
  std::optional<QString> lastHoveredId_;
};
