#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CardOutcomes;

// What a message row offers besides its content: the footer's parts, the context menu, the
// two copy texts, rating, reading aloud, editing a question and regenerating a reply (also
// with another model). The rules are plain functions; `MessageActions` carries them out
// through the collaborators the app hands in. Main thread.
namespace MessageActionRules {

inline const QString roundBrokenText =
    QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…");
inline const QString roundBusyText = QStringLiteral("上一轮还在进行中，结果稍后自动出现…");

// One part of the footer's row, in the order shown.
enum class FooterPart {
  clockIcon,
  checkIcon,
  statusText,
  provenanceBadge,
  copy,
  readAloud,
  edit,
  thumbsUp,
  thumbsDown,
  regenerate,
  modelName,
};

struct FooterInputs {
  bool isHovered = false;
  bool canRegenerate = false;
  std::optional<QString> activeAgentId;
};

QList<FooterPart> footerParts(const ChatMessage& message, const FooterInputs& inputs);
// The status text: the time, after "等待服务端结果 · ", "等待确认 · " (a card of the reply still
// waits for the user), "已停止 · " (the user stopped it), "未完成 · " (its round failed; with the
// failure's text where the reply does not show it) or "已完成 · 用时 <d> · " as the message's
// state asks.
QString statusText(const ChatMessage& message, const QString& timeText,
                   bool awaitsConfirmation = false);
// Whether a confirmation card of the reply still waits for the user's answer in `outcomes`
// (a history card the book does not know waits only on the newest reply, within its time).
bool awaitsConfirmation(const ChatMessage& message, const CardOutcomes* outcomes,
                        bool onNewestReply = true,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

// When the last history card of the reply that waits within its time limit stops waiting; none
// when no such card is on it.
std::optional<QDateTime> historyWaitEnds(const ChatMessage& message);

// The detailed copy: each tool call (name, input as JSON, result), then the text, separated
// by a line of three hyphens between blank lines.
QString detailsText(const ChatMessage& message);

// The trimmed text of the nearest user message before `messageId`, when it is not blank.
std::optional<QString> previousUserText(const QList<ChatMessage>& messages,
                                        const QString& messageId);

bool canRegenerate(const ChatMessage& message, bool isLastAssistant, bool isPending,
                   const QList<ChatMessage>& messages);

QString modelDisplayName(const QList<SelectableModel>& models, const QString& modelId);

// One entry of the context menu or its "换模型重答" submenu.
struct MenuEntry {
  enum class Action { none, copy, copyWithDetails, regenerate, regenerateWithModel };
  bool separator = false;
  QString title;
  QString icon;
  Action action = Action::none;
  QString model;  // for regenerateWithModel
  QList<MenuEntry> children;

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// "换模型重答": one submenu per vendor group when groups are known, else one item per model.
QList<MenuEntry> switchModelMenu(const QList<SelectableModel>& models,
                                 const QList<ModelVendorGroup>& vendors);
QList<MenuEntry> messageMenu(bool copied, bool canRegenerate, bool hasActiveAgent,
                             const QList<SelectableModel>& models,
                             const QList<ModelVendorGroup>& vendors);

}  // namespace MessageActionRules

// Carries out a row's actions against the app's chat engine, conversations and voice.
class MessageActions {
 public:
  struct Environment {
    std::function<std::optional<QString>()> currentSessionId;
    std::function<QList<ChatMessage>()> messages;
    std::function<bool()> isPending;
    // Sends a user turn to the agent of the shown session.
    std::function<void(const QString& text)> sendTurn;
    // Sets the session's model; `done` runs with whether the service took it.
    std::function<void(const QString& sessionId, const QString& model,
                       std::function<void(bool accepted)> done)>
        setSessionModel;
    std::function<void(const QString& messageId, const QString& sessionId, int rating)> rate;
    std::function<std::optional<QString>()> playingMessageId;
    std::function<void(const QString& messageId, const QString& text)> readAloud;
    std::function<void()> stopReadAloud;
    // Hands a question back to the composer ("chatEditUserMessage").
    std::function<void(const QString& text)> editUserMessage;
  };

  explicit MessageActions(Environment environment);

  void sendRating(const ChatMessage& message, int rating) const;
  void toggleReadAloud(const ChatMessage& message) const;
  void editUserMessage(const ChatMessage& message) const;
  void regenerate(const ChatMessage& message) const;
  // The turn goes out only once the service took the model, so the reply comes from it; a
  // refused change sends nothing (the conversations show their own notice).
  void regenerateWithModel(const ChatMessage& message, const QString& model) const;
  bool isReading(const ChatMessage& message) const;

  const Environment& environment() const { return env_; }

 private:
  Environment env_;
};
