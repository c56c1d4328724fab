#pragma once

#include <QWidget>

#include <atomic>

class QTimer;

// The small always-on-top notice "AI 正在操控电脑" at the top of the primary screen, shown
// while an input action of the agent runs (and a moment after, so a series of actions does
// not flicker). It takes no focus and lets every click through, so it never changes where the
// agent's input goes.
class ComputerUseIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ComputerUseIndicator(QWidget* parent = nullptr);

  static QString text();

  // Any thread: an action starts (true) or ends (false).
  void setOperating(bool operating);
  // Main thread: whether an action runs now.
  bool isOperating() const { return running_ > 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void apply(bool operating);
  void place();

  int running_ = 0;
  QTimer* linger_;
};
