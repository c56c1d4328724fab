#include "chat/composer/ComposerInputAssist.h"

#include "api/DomainError.h"
#include "api/InputAssistError.h"
#include "api/ServerlessAPIClient.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerRules.h"
#include "chat/engine/ChatEngine.h"
#include "core/Guarded.h"
#include "state/AppState.h"

#include <QTimer>

ComposerInputAssist::ComposerInputAssist(Environment environment, QObject* parent)
    : QObject(parent), env_(environment) {
  // A text put back by the engine (a stopped or refused turn, a message's edit button).
  connect(&env_.engine, &WebSocketChatService::chatEditUserMessage, this,
          &ComposerInputAssist::inject);
  const auto reset = [this] {
    ++identityGeneration_;
    loading_ = false;
    result_.reset();
    Q_EMIT changed();
  };
  connect(&env_.state, &AppState::isAuthenticatedChanged, this, [this, reset] {
    if (!env_.state.isAuthenticated()) reset();
  });
  connect(&env_.state, &AppState::isSwitchingTenantChanged, this, [this, reset] {
    if (env_.state.isSwitchingTenant()) reset();
  });
}

bool ComposerInputAssist::canRun() const {
  return !loading_ && !env_.engine.isPending() &&
         !ComposerRules::trimmedInput(env_.composer.inputText()).isEmpty();
}

void ComposerInputAssist::run() {
  const QString text = ComposerRules::trimmedInput(env_.composer.inputText());
  if (text.isEmpty() || loading_) return;
  const QString earlier = env_.composer.inputText();
  loading_ = true;
  result_.reset();
  Q_EMIT changed();
  const quint64 generation = identityGeneration_;
  env_.client.inputAssist(
      text, env_.engine.currentSessionId(),
      guarded(
          this,
          [generation](const ComposerInputAssist& assist) {
            return assist.identityGeneration_ == generation;
          },
          [this,
           earlier](const std::variant<InputAssistResult, InputAssistError, DomainError>& outcome) {
            if (const auto* answer = std::get_if<InputAssistResult>(&outcome)) {
              apply(*answer, earlier);
              return;
            }
            loading_ = false;
            env_.state.showBubble(QStringLiteral("补全失败，请稍后重试"), BubbleColor::error, 2.5);
            Q_EMIT changed();
          }));
}

void ComposerInputAssist::apply(const InputAssistResult& answer, const QString& earlier) {
  loading_ = false;
  if (answer.panel) {
    env_.composer.resetSkillParamValues();
    env_.state.handleParamPanelPush(*answer.panel, env_.engine.currentSessionId(),
                                    guarded(this, [this, answer] {
                                      result_ = answer;
                                      Q_EMIT changed();
                                    }));
  } else if (!answer.filledFields.isEmpty() || !answer.missingFields.isEmpty()) {
    result_ = answer;
  } else if (!answer.optimizedText.isEmpty()) {
    const AssistUndo::Replacement replaced =
        env_.composer.assistUndo.applyOptimized(answer.optimizedText, earlier);
    env_.composer.setInputText(replaced.inputText);
    if (replaced.delayMs) armRetirement(replaced.generation, *replaced.delayMs);
  } else {
    env_.state.showBubble(QStringLiteral("无需优化"), BubbleColor::info, 2.0);
  }
  Q_EMIT changed();
}

void ComposerInputAssist::inject(const QString& text) {
  if (text.isEmpty()) return;
  const AssistUndo::Replacement replaced =
      env_.composer.assistUndo.inject(text, env_.composer.inputText());
  env_.composer.setInputText(replaced.inputText);
  if (replaced.delayMs) armRetirement(replaced.generation, *replaced.delayMs);
  Q_EMIT changed();
}

void ComposerInputAssist::armRetirement(int generation, int delayMs) {
  // Never cancelled: a newer replacement, undo or dismissal makes this one void.
  QTimer::singleShot(delayMs, this, [this, generation] {
    env_.composer.assistUndo.retire(generation);
    Q_EMIT changed();
  });
}

void ComposerInputAssist::undo() {
  if (const std::optional<QString> earlier = env_.composer.assistUndo.undo()) {
    env_.composer.setInputText(*earlier);
    Q_EMIT changed();
  }
}

void ComposerInputAssist::closeResult() {
  result_.reset();
  Q_EMIT changed();
}

void ComposerInputAssist::applyField(const QString& label) {
  const QString piece = label + QStringLiteral("：");
  const QString text = env_.composer.inputText();
  if (text.isEmpty() || text.endsWith(u'\n') || text.endsWith(QStringLiteral("：")) ||
      text.endsWith(u' ')) {
    env_.composer.setInputText(text + piece);
  } else {
    env_.composer.setInputText(text + QLatin1Char('\n') + piece);
  }
}
