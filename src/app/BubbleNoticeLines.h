#pragma once

#include "app/BubbleNoticeBook.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AppState;
class BubbleNoticeCard;
class QWidget;
enum class BubbleColor;

// The notices of the app state's bubble (`AppState::bubblePosted`: a failed write, a cut reply,
// the engine's warnings, a refusal) as lines of the main window's notice strip, each made a
// child of `strip` and kept until its "知道了": the mascot that draws the bubble is off by
// default. The lines are those of the state's BubbleNoticeBook, which outlives the window: a
// new window shows what an earlier one left unread and what was said while none was open. A
// notice already in the strip is not stacked again; the strip keeps the newest `maxLines`.
class BubbleNoticeLines : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxLines = BubbleNoticeBook::maxNotices;

  BubbleNoticeLines(AppState& state, QWidget* strip);

  // Oldest first.
  QList<BubbleNoticeCard*> lines() const;

 signals:
  // A line came or went.
  void linesChanged();

 private:
  void show(const BubbleNoticeBook::Notice& notice);
  void drop(const QString& line);

  QWidget* strip_;
  BubbleNoticeBook& book_;
  QList<QPointer<BubbleNoticeCard>> lines_;
};
