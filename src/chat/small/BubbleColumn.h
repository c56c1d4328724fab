#pragma once

#include "chat/small/StickToBottomKeeper.h"

#include <QObject>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The scrolling column of a small chat's bubbles, which follows its bottom: rows that grow or
// arrive while the column stands at its bottom scroll into view; a user who scrolls away is
// left where they are until they come back down (`StickToBottomKeeper`'s rules). The rows are
// the chat's own; they go into `rows()` before the stretch below the last. Main thread.
class BubbleColumn : public QObject {
  Q_OBJECT

 public:
  // A column of the kit's look (`makeScrollColumn`).
  BubbleColumn(QWidget* parent, int margin, int spacing);
  // Follows the bottom of a column the chat built itself: `rows` lays out `scroll`'s widget.
  BubbleColumn(QScrollArea* scroll, QVBoxLayout* rows);

  QScrollArea* scroll() const { return scroll_; }
  QVBoxLayout* rows() const { return rows_; }
  // Puts `row` after the last row.
  void appendRow(QWidget* row);
  // Goes to the bottom and follows again: a new conversation, a turn just sent.
  void scrollToBottom();
  bool followsBottom() const { return keeper_.stuck(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  StickToBottomKeeper::Geometry geometry() const;
  void rangeChanged(int maximum);
  void moved();
  void setValue(int value);

  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  StickToBottomKeeper keeper_;
  int lastMaximum_ = 0;
  bool applying_ = false;
};
