#pragma once

#include "features/clouddocs/KnowledgeRecords.h"

#include <QWidget>

#include <functional>

class QLabel;
class ThemeManager;

// One row of the knowledge conversation: the user's question as a plain-text bubble at the
// trailing edge, or an answer beside the knowledge symbol, drawn as Markdown once finished
// (plain text while it streams), with the count of passages it cites.
class KnowledgeMessageRow : public QWidget {
  Q_OBJECT

 public:
  KnowledgeMessageRow(const KnowledgeMessage& message, bool isStreaming, ThemeManager& theme,
                      std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

  const KnowledgeMessage& message() const { return message_; }
  // Replaces a streaming row's text.
  void setStreamingText(const QString& text);
  // What the row reads out: the text shown and the passage line.
  QString shownText() const;

 private:
  QWidget* answerText(ThemeManager& theme, std::function<void(const QUrl&)> openURL);

  KnowledgeMessage message_;
  bool streaming_;
  QLabel* plain_ = nullptr;
  QLabel* sources_ = nullptr;
  QWidget* rendered_ = nullptr;
};
