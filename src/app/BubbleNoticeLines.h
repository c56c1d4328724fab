#pragma once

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
// default. A notice already in the strip is not stacked again; the strip keeps the newest
// `maxLines`. The keyring's notice has a card of its own (KeyringNoticeCard), so its bubble
// adds none.
class BubbleNoticeLines : public QObject {
  Q_OBJECT

 public:
  static constexpr int maxLines = 3;

  BubbleNoticeLines(AppState& state, QWidget* strip);

  // Oldest first.
  QList<BubbleNoticeCard*> lines() const;

 signals:
  // A line came or went.
  void linesChanged();

 private:
  void post(const QString& message, BubbleColor color);
  void putAway(BubbleNoticeCard* card);

  QWidget* strip_;
  QList<QPointer<BubbleNoticeCard>> lines_;
};
