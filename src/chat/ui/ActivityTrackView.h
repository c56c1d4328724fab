#pragma once

#include "chat/engine/ContentBlock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class BatchStopButton;
class ElidedLabel;
class LiveDot;
class QLabel;
class QTimer;
class QVBoxLayout;
class ShimmerText;
class SymbolGlyph;
struct ChatRowContext;

// One run of consecutive thinking and tool blocks of an assistant reply: a header line that
// says what the agent is doing (while the turn is live) or did (afterwards), the last two
// finished steps under it while live, and on demand every thinking text and tool step. It
// reads the blocks only; what the user opened is its own view state.
class ActivityTrackView : public QWidget {
  Q_OBJECT

 public:
  // `sessionId` is the session of the message that holds the track; the batch stop button
  // acts on it.
  ActivityTrackView(const QList<ContentBlock>& blocks, bool isLive, bool keepExpanded,
                    std::optional<QDateTime> turnStartedAt, std::optional<QString> sessionId,
                    const ChatRowContext& context, QWidget* parent = nullptr);

  void setInputs(const QList<ContentBlock>& blocks, bool isLive);

  void toggleExpanded();
  bool expanded() const { return expanded_; }
  bool isLive() const { return isLive_; }

  // What the header shows now.
  QString headerText() const;
  QString elapsedText() const;
  QString countText() const;
  QString statusSymbol() const;  // "live", "checkmark.circle" or "exclamationmark.triangle.fill"
  bool showsChevron() const;
  // Whether the run shows just its one step's own fold, without the track's header.
  bool showsOnlyItsStep() const;
  BatchStopButton* batchStopButton() const;
  // The labels of the live list under the header.
  QStringList liveListLabels() const;
  // The rows of the opened list, by block id.
  QWidget* expandedRow(const QString& blockId) const { return rows_.value(blockId); }

 private:
  void refresh();
  void refreshElapsed();
  void rebuildLiveList();
  void refreshExpandedList();

  QList<ContentBlock> blocks_;
  bool isLive_;
  bool keepExpanded_;
  std::optional<QDateTime> turnStartedAt_;
  std::optional<QString> sessionId_;
  const ChatRowContext& context_;
  bool expanded_;

  QVBoxLayout* layout_;
  QWidget* header_;
  LiveDot* liveDot_;
  SymbolGlyph* statusGlyph_;
  SymbolGlyph* chevron_;
  ShimmerText* shimmer_;
  ElidedLabel* summary_;
  QLabel* elapsed_;
  QLabel* count_;
  QPointer<BatchStopButton> stopButton_;
  QString stopStepId_;
  QTimer* elapsedTimer_;
  QWidget* liveList_ = nullptr;
  QStringList liveListIds_;
  QWidget* expandedList_ = nullptr;
  QVBoxLayout* expandedLayout_ = nullptr;
  QHash<QString, QWidget*> rows_;
};
