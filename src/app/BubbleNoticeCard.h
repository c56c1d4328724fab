#pragma once

#include "app/UpdateBannerCard.h"

enum class BubbleColor;
class QLabel;
class QPushButton;

// One notice of the app state's bubble in the window's notice strip: its kind's symbol, the
// text on one line (a line break of the bubble becomes a space) and "知道了", which puts it away.
class BubbleNoticeCard : public UpdateBannerCard {
  Q_OBJECT

 public:
  BubbleNoticeCard(const QString& text, BubbleColor color, QWidget* parent = nullptr);

  // The bubble's text as the strip's one line says it.
  static QString lineOf(const QString& message);

  QLabel* text() const { return text_; }
  QPushButton* dismissButton() const { return dismiss_; }

 signals:
  void dismissed();

 private:
  void refresh();

  BubbleColor color_;
  QLabel* symbol_;
  QLabel* text_;
  QPushButton* dismiss_;
};
