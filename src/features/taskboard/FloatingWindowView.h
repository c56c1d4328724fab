#pragma once

#include "features/taskboard/BubbleTooltipView.h"
#include "features/taskboard/FloatingBallView.h"

#include <QPoint>
#include <QRegion>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class GIFCyclerService;
class PelkoAnimationService;

// The content of the floating window: the mascot and, while the app's toast is up, the toast
// as its speech bubble on the side the swim gives. The window widens to 240 for the bubble,
// keeping the edge away from the bubble, and the swim holds still meanwhile. The view also
// takes the window's mouse: a press and drag moves the window, a click greets, a right click
// holds the swim until the menu closes, and files dropped on it are sent into the chat.
class FloatingWindowView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int windowSize = 80;
  static constexpr int totalWidth = 240;
  static constexpr int bubbleWidth = 160;
  static inline const QString dropHint = QStringLiteral("松手发送给 Velto 🐳");

  // The window's frame when it widens or narrows: with the bubble on the right the left edge
  // stays, on the left the right edge; the top stays and the height is 80.
  static QRect resizedFrame(const QRect& current, bool expanded, BubbleSide side);

  FloatingWindowView(AppState& state, PelkoAnimationService& swim, GIFCyclerService& cycler,
                     FloatingBallView::MenuCommands menu, QWidget* parent = nullptr);

  // The local files of a drop, in order, once per drop.
  std::function<void(const QStringList& paths)> filesDropped;
  // Whether the floating-window switch reads on (a hidden window comes back when it widens).
  std::function<bool()> switchedOn;

  FloatingBallView* ball() const { return ball_; }
  BubbleTooltipView* bubble() const { return bubble_; }
  bool isExpanded() const { return expanded_; }
  // Without a compositor the window is cut to the ball and the bubble.
  void setShaped(bool shaped);
  QRegion shape() const;

  void handleShowBubbleChange(bool shown);
  void handleBubbleTap();
  // A click at `position` (view coordinates) with the hour of the user's calendar.
  void click(const QPoint& position, int hour);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void resizeFloatingWindow(bool expanded);
  void refreshBubble();
  void relayout();

  AppState& state_;
  PelkoAnimationService& swim_;
  FloatingBallView* ball_;
  BubbleTooltipView* bubble_ = nullptr;
  bool expanded_ = false;
  bool shaped_ = false;
  std::optional<QPoint> pressOffset_;
  QPoint pressGlobal_;
};
