#include "chat/ui/MessageActions.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/ui/ActivityTrackText.h"

#include <QJsonDocument>

namespace MessageActionRules {

namespace {

bool isAssistant(const ChatMessage& message) {
  return message.role == ChatMessage::Role::assistant;
}

bool hasText(const std::optional<QString>& value) {
  return value && !value->isEmpty();
}

MenuEntry item(const QString& title, const QString& icon, MenuEntry::Action action,
               const QString& model = {}) {
  return MenuEntry{false, title, icon, action, model, {}};
}

}  // namespace

QList<FooterPart> footerParts(const ChatMessage& message, const FooterInputs& in) {
  QList<FooterPart> parts;
  const bool assistant = isAssistant(message);
  if (assistant && (message.text == roundBrokenText || message.text == roundBusyText))
    parts << FooterPart::clockIcon;
  else if (assistant && message.elapsedSeconds && !message.failure)
    parts << FooterPart::checkIcon;
  parts << FooterPart::statusText;
  if (assistant && message.freeformMeta && message.freeformMeta->tier == u"non_preset")
    parts << FooterPart::provenanceBadge;
  if (in.isHovered) {
    parts << FooterPart::copy;
    if (assistant && !message.text.isEmpty()) parts << FooterPart::readAloud;
    if (!assistant && !message.text.isEmpty()) parts << FooterPart::edit;
  }
  if (assistant && !message.isStreaming && hasText(message.serverMsgId) &&
      (in.isHovered || message.rating != 0))
    parts << FooterPart::thumbsUp << FooterPart::thumbsDown;
  if (in.isHovered) {
    if (in.canRegenerate) parts << FooterPart::regenerate;
    if (assistant && !in.activeAgentId && hasText(message.model)) parts << FooterPart::modelName;
  }
  return parts;
}

bool awaitsConfirmation(const ChatMessage& message, const CardOutcomes* outcomes,
                        bool onNewestReply, const QDateTime& now) {
  if (!isAssistant(message)) return false;
  for (const ContentBlock& block : message.contentBlocks) {
    if (!block.confirmAction) continue;
    const CardOutcomes::Confirm::State state =
        outcomes ? outcomes->shown(block, onNewestReply, now).state
        : CardOutcomes::mayWait(block, onNewestReply, now)
            ? CardOutcomes::Confirm::State::pending
            : CardOutcomes::Confirm::State::unrecorded;
    if (state == CardOutcomes::Confirm::State::pending ||
        state == CardOutcomes::Confirm::State::loading)
      return true;
  }
  return false;
}

std::optional<QDateTime> historyWaitEnds(const ChatMessage& message) {
  std::optional<QDateTime> ends;
  for (const ContentBlock& block : message.contentBlocks) {
    if (!block.confirmAction || !block.cardFromHistory || !block.confirmAction->ttlSeconds)
      continue;
    const QDateTime end = block.confirmAction->receivedAt.addSecs(*block.confirmAction->ttlSeconds);
    if (!ends || end > *ends) ends = end;
  }
  return ends;
}

QString statusText(const ChatMessage& message, const QString& timeText, bool awaitsConfirmation) {
  if (isAssistant(message)) {
    if (message.text == roundBrokenText || message.text == roundBusyText)
      return QStringLiteral("等待服务端结果 · ") + timeText;
    if (awaitsConfirmation) return QStringLiteral("等待确认 · ") + timeText;
    // How long the round ran, whatever its end.
    const QString took = message.elapsedSeconds
                             ? QStringLiteral(" · 用时 ") +
                                   ActivityTrackText::formatStepDuration(*message.elapsedSeconds)
                             : QString();
    if (message.stopped) return QStringLiteral("已停止") + took + QStringLiteral(" · ") + timeText;
    // A reply whose round failed says so beside what it had written.
    if (message.failure)
      return (message.text.contains(*message.failure)
                  ? QStringLiteral("未完成")
                  : QStringLiteral("未完成：") + *message.failure) +
             took + QStringLiteral(" · ") + timeText;
    if (message.truncated) return QStringLiteral("已截断") + took + QStringLiteral(" · ") + timeText;
    if (message.elapsedSeconds) return QStringLiteral("已完成") + took + QStringLiteral(" · ") + timeText;
  }
  return timeText;
}

QString detailsText(const ChatMessage& message) {
  QStringList blocks;
  for (const ThinkingStep& step : message.thinkingSteps) {
    if (step.type != ThinkingStepType::toolCall) continue;
    QStringList parts{QStringLiteral("[Tool: ") +
                      step.toolName.value_or(QStringLiteral("unknown")) + u']'};
    if (step.toolInput && !step.toolInput->isEmpty()) {
      parts << QStringLiteral("Input:")
            << QString::fromUtf8(QJsonDocument(*step.toolInput).toJson(QJsonDocument::Indented))
                   .trimmed();
    }
    if (hasText(step.toolResult)) parts << QStringLiteral("Result:") << *step.toolResult;
    blocks << parts.join(u'\n');
  }
  if (!message.text.isEmpty()) blocks << message.text;
  return blocks.join(QStringLiteral("\n\n---\n\n"));
}

std::optional<QString> previousUserText(const QList<ChatMessage>& messages,
                                        const QString& messageId) {
  qsizetype at = -1;
  for (qsizetype i = 0; i < messages.size(); ++i)
    if (messages[i].id == messageId) {
      at = i;
      break;
    }
  for (qsizetype i = at - 1; at > 0 && i >= 0; --i) {
    if (isAssistant(messages[i])) continue;
    const QString text = messages[i].text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

bool canRegenerate(const ChatMessage& message, bool isLastAssistant, bool isPending,
                   const QList<ChatMessage>& messages) {
  return isAssistant(message) && isLastAssistant && !isPending &&
         previousUserText(messages, message.id).has_value();
}

QString modelDisplayName(const QList<SelectableModel>& models, const QString& modelId) {
  for (const SelectableModel& model : models)
    if (model.model == modelId) return model.name;
  return modelId;
}

QList<MenuEntry> switchModelMenu(const QList<SelectableModel>& models,
                                 const QList<ModelVendorGroup>& vendors) {
  QList<MenuEntry> entries;
  if (!vendors.isEmpty()) {
    for (const ModelVendorGroup& group : vendors) {
      MenuEntry submenu{false, group.name, {}, MenuEntry::Action::none, {}, {}};
      for (const QString& id : group.models)
        for (const SelectableModel& model : models)
          if (model.model == id) {
            submenu.children << item(model.name, {}, MenuEntry::Action::regenerateWithModel,
                                     model.model);
            break;
          }
      entries << submenu;
    }
    return entries;
  }
  for (const SelectableModel& model : models)
    entries << item(model.name, {}, MenuEntry::Action::regenerateWithModel, model.model);
  return entries;
}

QList<MenuEntry> messageMenu(bool copied, bool canRegenerate, bool hasActiveAgent,
                             const QList<SelectableModel>& models,
                             const QList<ModelVendorGroup>& vendors) {
  QList<MenuEntry> entries{
      copied
          ? item(QStringLiteral("已复制"), QStringLiteral("checkmark"), MenuEntry::Action::copy)
          : item(QStringLiteral("复制消息"), QStringLiteral("doc.on.doc"), MenuEntry::Action::copy),
      item(QStringLiteral("复制（含执行详情）"), QStringLiteral("doc.on.doc.fill"),
           MenuEntry::Action::copyWithDetails)};
  if (!canRegenerate) return entries;
  entries << MenuEntry{true, {}, {}, MenuEntry::Action::none, {}, {}};
  entries << item(QStringLiteral("重新生成"), QStringLiteral("arrow.clockwise"),
                  MenuEntry::Action::regenerate);
  if (!hasActiveAgent && !models.isEmpty()) {
    entries << MenuEntry{false, QStringLiteral("换模型重答"),    {}, MenuEntry::Action::none,
                         {},    switchModelMenu(models, vendors)};
  }
  return entries;
}

}  // namespace MessageActionRules

MessageActions::MessageActions(Environment environment) : env_(std::move(environment)) {}

void MessageActions::sendRating(const ChatMessage& message, int rating) const {
  const std::optional<QString> session = env_.currentSessionId();
  if (!session || !env_.rate) return;
  env_.rate(message.id, *session, rating);
}

bool MessageActions::isReading(const ChatMessage& message) const {
  return env_.playingMessageId && env_.playingMessageId() == message.id;
}

void MessageActions::toggleReadAloud(const ChatMessage& message) const {
  if (isReading(message)) {
    if (env_.stopReadAloud) env_.stopReadAloud();
  } else if (env_.readAloud) {
    env_.readAloud(message.id, message.text);
  }
}

void MessageActions::editUserMessage(const ChatMessage& message) const {
  if (env_.editUserMessage) env_.editUserMessage(message.text);
}

void MessageActions::regenerate(const ChatMessage& message) const {
  const auto text = MessageActionRules::previousUserText(env_.messages(), message.id);
  if (text && env_.sendTurn) env_.sendTurn(*text);
}

void MessageActions::regenerateWithModel(const ChatMessage& message, const QString& model) const {
  const auto text = MessageActionRules::previousUserText(env_.messages(), message.id);
  if (!text) return;
  const std::optional<QString> session = env_.currentSessionId();
  if (!session || !env_.setSessionModel) {
    if (env_.sendTurn) env_.sendTurn(*text);
    return;
  }
  const auto send = env_.sendTurn;
  const auto shownSession = env_.currentSessionId;
  const QString sessionId = *session;
  const QString turn = *text;
  env_.setSessionModel(sessionId, model, [send, shownSession, sessionId, turn](bool accepted) {
    // The turn belongs to the session it was asked in; another session shown by now gets none.
    if (accepted && send && shownSession() == sessionId) send(turn);
  });
}
