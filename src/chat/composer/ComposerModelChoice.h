#pragma once

#include "chat/composer/ComposerLookup.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ConversationService;
class WebSocketChatService;
struct SelectableModel;

// The answer model and deep thinking of the session shown: what is in effect, what the picker
// button says, and the user's choice, stored on the session or, while none is open, kept
// pending and handed to the session opened next. Main thread.
class ComposerModelChoice : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    WebSocketChatService& engine;
    ConversationService& conversations;
    // Whether an expert agent is active, and its default model when it names one.
    std::function<bool()> agentActive;
    std::function<std::optional<QString>()> expertDefaultModel;
  };

  explicit ComposerModelChoice(Environment environment, QObject* parent = nullptr);

  ComposerLookup::ModelChoice choice() const;
  QString currentModelId() const;
  bool isFollowingDefault() const;
  QString buttonText() const;
  // The model in effect as offered, none when the list does not hold it.
  std::optional<SelectableModel> currentModel() const;
  // The switch is usable unless the model in effect always thinks.
  bool thinkingSwitchEnabled() const;
  bool currentThinkingSelection() const;

  // The follow-default row passes the empty text.
  void selectModel(const QString& modelId);
  void setThinkingAfterPick(bool on);

  std::optional<QString> pendingModelSelection;
  std::optional<bool> pendingThinkingSelection;

 Q_SIGNALS:
  void changed();

 private:
  std::optional<QString> sessionId() const;
  void handPendingToSession();

  Environment env_;
};
