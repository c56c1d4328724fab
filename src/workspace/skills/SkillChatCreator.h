#pragma once

#include "workspace/skills/SkillChatEvents.h"
#include "workspace/skills/SkillViewsContext.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class KitButton;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The pane in which the user describes a skill and the service's agent builds it: each message
// is one request to the chat-events endpoint, and its streamed events become rows (the user's
// message, tool calls and results, the agent's text, errors). A run that ended without an error
// calls `onCreated` half a second later, so the host can close the pane and reload its skills;
// a run that ended with an error row stays open showing it. The run goes on, and still calls
// `onCreated`, when the host removes the pane meanwhile.
class SkillChatCreator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int requestTimeoutMs = 300'000;
  static constexpr int createdDelayMs = 500;

  SkillChatCreator(const SkillViewsContext& context, std::function<void()> onCreated,
                   std::function<void()> onCancel, QWidget* parent = nullptr);

  static const QStringList& examples();

  QString inputText() const;
  void setInputText(const QString& text);
  // No run under way and the input holds more than blanks and line breaks.
  bool canSend() const;
  // Sends the trimmed input as a new run; nothing when canSend does not hold.
  void send();
  bool isRunning() const { return running_; }
  // An error row of the host's, after the run: what became of the skill it asked for.
  void appendError(const QString& text);

  const QList<SkillChatMessage>& messages() const { return messages_; }
  // The rows shown for the messages, in order (named after their kind).
  QList<QWidget*> messageRows() const { return rows_; }
  QList<QWidget*> exampleButtons() const { return examples_; }
  QToolButton* sendButton() const { return sendButton_; }
  KitButton* cancelButton() const { return cancelButton_; }
  // The "AI 正在生成..." row; visible while a run is under way.
  QWidget* runningRow() const { return runningRow_; }

 Q_SIGNALS:
  // A run ended; `hadError` when it showed an error row.
  void runEnded(bool hadError);

 private:
  void appendMessage(const SkillChatMessage& message);
  QWidget* makeRow(const SkillChatMessage& message) const;
  void finishRun(bool hadError);
  void updateSendState();
  void scrollToEnd();

  SkillViewsContext context_;
  std::function<void()> onCreated_;
  std::function<void()> onCancel_;
  QList<SkillChatMessage> messages_;
  bool running_ = false;

  KitButton* cancelButton_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QList<QWidget*> examples_;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QList<QWidget*> rows_;
  QWidget* runningRow_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QToolButton* sendButton_ = nullptr;
};
