#pragma once

#include "chat/small/StickToBottomKeeper.h"

#include <QObject>

#include <chrono>

class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class QWidget;

// The scrolling column of a small chat's bubbles, which follows its bottom. The chats bring the
// bottom back into view on each of their triggers (a new message, a streamed piece) whatever the
// user scrolled, and the column keeps it there while the rows lay out, until the user scrolls
// (`Follow::always`). A column may instead follow growth only while it stands at its bottom, as
// the main chat list does (`Follow::whileAtBottom`, `StickToBottomKeeper`'s rules). The rows are
// the chat's own; they go into `rows()` before the stretch below the last. Main thread.
class BubbleColumn : public QObject {
  Q_OBJECT

 public:
  enum class Follow { always, whileAtBottom };

  // A column of the kit's look (`makeScrollColumn`).
  BubbleColumn(QWidget* parent, int margin, int spacing, Follow follow = Follow::always);
  // Follows the bottom of a column the chat built itself: `rows` lays out `scroll`'s widget.
  BubbleColumn(QScrollArea* scroll, QVBoxLayout* rows, Follow follow = Follow::always);

  QScrollArea* scroll() const { return scroll_; }
  QVBoxLayout* rows() const { return rows_; }
  // Puts `row` after the last row.
  void appendRow(QWidget* row);
  // Goes to the bottom and stays there as the rows lay out: a chat's trigger. With `glide`, the
  // column eases out to the bottom over that time (at once while the desktop asks for reduced
  // motion), following the bottom as it grows on the way.
  void scrollToBottom(std::chrono::milliseconds glide = std::chrono::milliseconds(0));
  bool followsBottom() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void connectBar();
  void noteUser();
  StickToBottomKeeper::Geometry geometry() const;
  void rangeChanged(int maximum);
  void moved();
  void setValue(int value);

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  Follow follow_;
  StickToBottomKeeper keeper_;
  // Follow::always: a trigger asked for the bottom and the user has not scrolled since.
  bool bottomAsked_ = false;
  int lastMaximum_ = 0;
  bool applying_ = false;
  QVariantAnimation* glide_ = nullptr;
};
