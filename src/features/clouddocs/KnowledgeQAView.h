#pragma once

#include "features/clouddocs/KnowledgeRecords.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BubbleColumn;
class QAbstractButton;
class KitSymbolButton;
class KnowledgeMessageRow;
class KnowledgeService;
class QPlainTextEdit;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ThemeManager;

// The knowledge centre's conversation column: the service's conversation with the answer
// streaming in, older history on reaching the top, the question field with its send and stop
// button, and the passages of the newest answer handed to the source panel.
class KnowledgeQAView : public QWidget {
  Q_OBJECT

 public:
  KnowledgeQAView(KnowledgeService& service, ThemeManager& theme,
                  std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

  enum class Area { loading, empty, list };
  Area area() const;
  QPlainTextEdit* questionField() const { return field_; }
  KitSymbolButton* sendButton() const { return button_; }
  const QString& streamingText() const;
  bool allowsLoadOlder() const { return allowLoadOlder_; }
  bool canSend() const;
  // The rows of the list, top to bottom ("__load_older__", message ids, "__streaming__").
  QStringList rowIds() const;
  KnowledgeMessageRow* row(const QString& id) const;
  QScrollArea* scrollArea() const { return scroll_; }

  void send();
  // Asks the failed answer's question again in place of what it left (its text and its error).
  void retry();
  // The "重试" under a failed answer; none while no answer failed.
  QAbstractButton* retryButton() const { return retryButton_; }
  void sendOrStop();
  // Submitting the field: sends unless an answer streams.
  void submit();

 Q_SIGNALS:
  // The passages the source panel shows now.
  void sourcesChosen(const QList<KnowledgeSourceChunk>& chunks);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRows();
  void refreshArea();
  void refreshTrailingRow();
  void settleAtBottom();
  void scrollToLatest();
  void syncLatestSources();
  void scrollRowBottomIntoView(QWidget* row);
  void maybeLoadOlder();
  void applyTheme();

  KnowledgeService& service_;
  ThemeManager& theme_;
  std::function<void(const QUrl&)> openURL_;
  bool allowLoadOlder_ = false;
  std::optional<QString> lastMessageId_;

  QStackedLayout* area_;
  BubbleColumn* column_;
  QScrollArea* scroll_;
  QWidget* listContent_;
  QVBoxLayout* rows_;
  QWidget* loadOlderRow_ = nullptr;
  QWidget* retryRow_ = nullptr;
  QAbstractButton* retryButton_ = nullptr;
  QWidget* trailingRow_ = nullptr;
  QList<KnowledgeMessageRow*> messageRows_;
  QWidget* emptyPage_;
  QWidget* inputBox_;
  QPlainTextEdit* field_;
  KitSymbolButton* button_;
  QList<QWidget*> themed_;
};
