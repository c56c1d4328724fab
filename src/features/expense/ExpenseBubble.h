#pragma once

#include "features/expense/ExpenseChatMessage.h"

#include <QWidget>

class QLabel;

// One chat message as it stands: the assistant's at the left on a faint grey, the user's at
// the right on an accent tint, each at most 460 points wide with 40 points kept free.
class ExpenseBubble : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxBubbleWidth = 460;
  static constexpr int freeSide = 40;

  explicit ExpenseBubble(const ExpenseChatMessage& message, QWidget* parent = nullptr);

  const ExpenseChatMessage& message() const { return message_; }
  QWidget* bubble() const { return bubble_; }
  QString text() const;

 private:
  void applyColours();

  ExpenseChatMessage message_;
  QWidget* bubble_;
  QLabel* text_;
};
