#pragma once

#include "features/dataanalysis/DAChatMessage.h"

#include <QHash>
#include <QWidget>

#include <chrono>

class BubbleColumn;
class DAChatBubble;
class DAChatViewModel;
class KitButton;
class KitSymbolButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The data-analysis chat: the messages of the shared model (the newest 100 at first, 100 more
// each time the user scrolls to the top), the page context the dashboard reported, and the
// composer. It keeps only the composer text and the window of shown messages.
class DAChatView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWindow = 100;
  static constexpr std::chrono::milliseconds scrollGlide{150};

  // `defaultBrandCode` goes with a question when the page named no brand.
  DAChatView(DAChatViewModel& model, QString defaultBrandCode, QWidget* parent = nullptr);

  void send();
  bool canSend() const;
  void loadEarlier();

  int displayOffset() const { return displayOffset_; }
  bool sentinelShown() const;
  QList<DAChatBubble*> bubbles() const;
  QPlainTextEdit* composer() const { return input_; }
  KitSymbolButton* sendButton() const { return send_; }
  KitButton* retryButton() const { return retry_; }
  QScrollArea* scrollArea() const { return scroll_; }
  bool emptyStateShown() const;
  QString contextLine() const;
  QString brandBadgeText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makeEmptyState();
  QWidget* makeContextRow();
  QWidget* makeComposer();
  void syncMessages();
  void syncContext();
  void takePendingDraft();
  // `eased`: over `scrollGlide`, else at once.
  void scrollToNewest(bool eased);
  void sentinelCheck();
  void applyColours();
  void fitComposer();
  QString contextText(const QString& key) const;

  DAChatViewModel& model_;
  const QString defaultBrandCode_;
  int displayOffset_;
  bool isLoadingMore_ = false;
  bool followed_ = false;
  QStackedWidget* area_;
  QScrollArea* scroll_;
  QWidget* list_;
  QVBoxLayout* rows_;
  BubbleColumn* column_ = nullptr;
  QWidget* sentinel_;
  QHash<QUuid, DAChatBubble*> bubbles_;
  QLabel* contextIcon_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* description_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  KitSymbolButton* send_ = nullptr;
  KitButton* retry_ = nullptr;
  QWidget* composerBox_ = nullptr;
  // What the list last scrolled for: the count, the last message's step count and text.
  qsizetype followedCount_ = -1;
  qsizetype followedSteps_ = -1;
  QString followedText_;
};
