#include "chat/composer/ComposerModelChoice.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SelectableModel.h"

ComposerModelChoice::ComposerModelChoice(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  connect(&env_.conversations, &ConversationService::conversationsChanged, this,
          &ComposerModelChoice::changed);
  connect(&env_.conversations, &ConversationService::selectableModelsChanged, this,
          &ComposerModelChoice::changed);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this, [this] {
    handPendingToSession();
    Q_EMIT changed();
  });
}

std::optional<QString> ComposerModelChoice::sessionId() const {
  return env_.engine.currentSessionId();
}

ComposerLookup::ModelChoice ComposerModelChoice::choice() const {
  ComposerLookup::ModelChoice made;
  if (const auto id = sessionId()) {
    for (const Conversation& conversation : env_.conversations.conversations()) {
      if (conversation.id == *id) {
        made.sessionModel = conversation.model;
        break;
      }
    }
  }
  made.pendingSelection = pendingModelSelection;
  if (env_.expertDefaultModel) made.expertDefaultModel = env_.expertDefaultModel();
  made.serviceDefault = env_.conversations.defaultModelId();
  return made;
}

QString ComposerModelChoice::currentModelId() const {
  return ComposerLookup::currentModelId(choice());
}

bool ComposerModelChoice::isFollowingDefault() const {
  return ComposerLookup::isFollowingDefaultModel(choice());
}

QString ComposerModelChoice::buttonText() const {
  return ComposerLookup::modelButtonText(choice(), env_.agentActive && env_.agentActive(),
                                         env_.conversations.selectableModels());
}

std::optional<SelectableModel> ComposerModelChoice::currentModel() const {
  const QString id = currentModelId();
  for (const SelectableModel& model : env_.conversations.selectableModels())
    if (model.model == id) return model;
  return std::nullopt;
}

bool ComposerModelChoice::thinkingSwitchEnabled() const {
  const auto model = currentModel();
  return !model || model->thinkingControl != ThinkingControl::alwaysOn;
}

bool ComposerModelChoice::currentThinkingSelection() const {
  if (const auto id = sessionId()) {
    for (const Conversation& conversation : env_.conversations.conversations())
      if (conversation.id == *id) return conversation.thinking.value_or(false);
    return false;
  }
  return pendingThinkingSelection.value_or(false);
}

void ComposerModelChoice::selectModel(const QString& modelId) {
  if (const auto id = sessionId()) {
    env_.conversations.setConversationModel(*id, modelId);
    pendingModelSelection.reset();
  } else {
    pendingModelSelection = modelId.isEmpty() ? std::nullopt : std::optional<QString>(modelId);
  }
  Q_EMIT changed();
}

void ComposerModelChoice::setThinkingAfterPick(bool on) {
  if (!thinkingSwitchEnabled()) return;
  if (const auto id = sessionId()) {
    env_.conversations.setConversationThinking(*id, on);
    pendingThinkingSelection.reset();
  } else {
    pendingThinkingSelection = on;
  }
  Q_EMIT changed();
}

void ComposerModelChoice::handPendingToSession() {
  const auto id = sessionId();
  if (!id) return;
  if (const auto model = std::exchange(pendingModelSelection, std::nullopt))
    env_.conversations.setConversationModel(*id, *model);
  if (const auto thinking = std::exchange(pendingThinkingSelection, std::nullopt))
    env_.conversations.setConversationThinking(*id, *thinking);
}
