#include "chat/ui/ActionCardBarPresenter.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ConfirmOutcome.h"
#include "chat/engine/ReproposeOutcome.h"
#include "core/AppLogger.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("ActionCardBar");

QString firstChars(const QString& text, int n) {
  return text.left(n);
}

}  // namespace

ActionCardBarPresenter::ActionCardBarPresenter(Environment environment, ActionCardData card,
                                               std::function<void()> onDismiss, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      card_(std::move(card)),
      onDismiss_(std::move(onDismiss)),
      now_(env_.now()) {
  if (!env_.neighbours) env_.neighbours = std::make_shared<ActionCardNeighbours>();
  ticker_.setInterval(1000);
  ticker_.setTimerType(Qt::CoarseTimer);
  connect(&ticker_, &QTimer::timeout, this, &ActionCardBarPresenter::tick);
  ticker_.start();
  // Buttons that send a turn wait while the session's last turn runs.
  connect(&env_.engine, &WebSocketChatService::isPendingChanged, this,
          &ActionCardBarPresenter::changed);
}

// ---- Rules -------------------------------------------------------------------------------------

const QStringList& ActionCardBarPresenter::knownActionKinds() {
  static const QStringList kinds = {QStringLiteral("open_url"), QStringLiteral("reply"),
                                    QStringLiteral("confirm"), QStringLiteral("dismiss"),
                                    QStringLiteral("enable_cloud_pc")};
  return kinds;
}

QString ActionCardBarPresenter::kindSymbol(const QString& kind) {
  if (kind == QLatin1String("open_url")) return QStringLiteral("arrow.up.forward.app.fill");
  if (kind == QLatin1String("reply")) return QStringLiteral("arrowshape.turn.up.left.fill");
  if (kind == QLatin1String("confirm")) return QStringLiteral("checkmark.circle");
  if (kind == QLatin1String("dismiss")) return QStringLiteral("xmark.circle");
  return QStringLiteral("questionmark.circle");
}

std::optional<qint64> ActionCardBarPresenter::secondsLeft(const ActionCardData& card,
                                                          const QDateTime& now) {
  if (!card.ttlSeconds || *card.ttlSeconds <= 0) return std::nullopt;
  const qint64 leftMs = now.msecsTo(card.receivedAt.addSecs(*card.ttlSeconds));
  if (leftMs <= 0) return 0;
  return leftMs / 1000;
}

QStringList ActionCardBarPresenter::uniqueConfirmActions(const QList<ActionButton>& actions) {
  QStringList handles;
  for (const ActionButton& button : actions) {
    if (button.kind != QLatin1String("confirm") || button.handleId.isEmpty()) continue;
    if (!handles.contains(button.handleId)) handles.append(button.handleId);
  }
  return handles;
}

bool ActionCardBarPresenter::isOpenableURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString ActionCardBarPresenter::urlForLog(const QString& text) {
  const QUrl url(text);
  if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("(不可读)");
  return url.scheme() + QStringLiteral("://") + url.host();
}

// ---- State -------------------------------------------------------------------------------------

void ActionCardBarPresenter::setRememberChosen(bool chosen) {
  if (rememberChosen_ == chosen) return;
  rememberChosen_ = chosen;
  Q_EMIT changed();
}

bool ActionCardBarPresenter::isButtonEnabled(const ActionButton& button) const {
  if (!knownActionKinds().contains(button.kind) || openedIds_.contains(button.id)) return false;
  // A button that sends a turn waits while the session's last turn still runs.
  const bool sendsTurn =
      button.kind == QLatin1String("reply") || button.kind == QLatin1String("enable_cloud_pc");
  return !(sendsTurn && env_.engine.isPending());
}

void ActionCardBarPresenter::setCollapsed(bool collapsed) {
  if (collapsed_ == collapsed) return;
  collapsed_ = collapsed;
  Q_EMIT changed();
}

void ActionCardBarPresenter::tick() {
  setNow(env_.now());
}

void ActionCardBarPresenter::setNow(const QDateTime& now) {
  const std::optional<qint64> before = secondsLeft();
  now_ = now;
  // Only whole seconds show, and a card without a time to live never changes with the clock.
  if (secondsLeft() != before) Q_EMIT changed();
}

ActionCardBarPresenter::Face ActionCardBarPresenter::face() const {
  if (collapsed_) return Face::strip;
  return isOptionsLayout() ? Face::options : Face::standard;
}

std::optional<qint64> ActionCardBarPresenter::countdown() const {
  const std::optional<qint64> left = secondsLeft();
  if (!left || *left < 1) return std::nullopt;
  return left;
}

bool ActionCardBarPresenter::isCountdownUrgent() const {
  const std::optional<qint64> left = countdown();
  return left && *left <= 30;
}

bool ActionCardBarPresenter::offersRemember() const {
  const bool offered =
      std::any_of(card_.actions.cbegin(), card_.actions.cend(), [](const ActionButton& button) {
        return button.kind == QLatin1String("confirm") && button.remember;
      });
  return offered && !isExpired();
}

QList<ActionCardBarPresenter::ButtonState> ActionCardBarPresenter::buttons() const {
  QList<ButtonState> states;
  states.reserve(card_.actions.size());
  for (const ActionButton& button : card_.actions) {
    const bool opened = openedIds_.contains(button.id);
    states.append(
        {.id = button.id,
         .symbol = opened ? QStringLiteral("checkmark.circle.fill") : kindSymbol(button.kind),
         .label = opened && !isOptionsLayout() ? QStringLiteral("已打开") : button.label,
         .primary = button.style == QLatin1String("primary"),
         .opened = opened,
         .enabled = isButtonEnabled(button)});
  }
  return states;
}

QString ActionCardBarPresenter::expiredText() const {
  if (reproposeError_ && !reproposeError_->isEmpty()) return *reproposeError_;
  return card_.repropose ? QStringLiteral("确认已过期")
                         : QStringLiteral("确认已过期，请重新发起该操作");
}

QString ActionCardBarPresenter::stripText() const {
  if (isExpired()) return QStringLiteral("确认已过期");
  return card_.title.isEmpty() ? QStringLiteral("待处理") : card_.title;
}

QString ActionCardBarPresenter::reproposeLabel() const {
  return reproposing_ ? QStringLiteral("重新发起中…") : QStringLiteral("重新发起");
}

// ---- Operations --------------------------------------------------------------------------------

void ActionCardBarPresenter::perform(const ActionButton& button) {
  const QString& kind = button.kind;
  if (isExpired() && kind != QLatin1String("dismiss")) {
    log(QStringLiteral("🃏 已过期，忽略 kind=") + kind);
    return;
  }
  const QString& source = card_.source;
  if (kind == QLatin1String("open_url")) {
    const QUrl url(button.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
      log(QStringLiteral("⚠️ open_url 非法 url=") + urlForLog(button.url));
      return;
    }
    // A card's data comes from the agent: only web addresses open, never files or programs.
    if (!isOpenableURL(url)) {
      log(QStringLiteral("⚠️ open_url 拒绝非网页地址 url=") + urlForLog(button.url));
      if (env_.showWarning) env_.showWarning(QStringLiteral("只能打开 http 或 https 网页链接"));
      return;
    }
    if (env_.openURL) env_.openURL(url);
    openedIds_.insert(button.id);
    log(QStringLiteral("🃏 open_url source=") + source + QStringLiteral(" label=") + button.label +
        QStringLiteral(" url=") + urlForLog(button.url));
    Q_EMIT changed();
    return;
  }
  if (kind == QLatin1String("reply")) {
    if (button.value.isEmpty()) {
      log(QStringLiteral("⚠️ reply 缺 value"));
      return;
    }
    if (!sendTurn(button.value)) return;
    log(QStringLiteral("🃏 reply source=") + source + QStringLiteral(" value=") +
        firstChars(button.value, 30));
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("enable_cloud_pc")) {
    const std::optional<QString> sessionId = env_.engine.currentSessionId();
    if (button.value.isEmpty() || !sessionId) {
      log(QStringLiteral("⚠️ enable_cloud_pc 缺 value 或会话"));
      return;
    }
    env_.neighbours->consent->setCloudPCConsent(true, sessionId);
    if (!sendTurn(button.value)) return;
    log(QStringLiteral("🃏 enable_cloud_pc source=") + source + QStringLiteral(" sid=") +
        firstChars(*sessionId, 8));
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("confirm")) {
    if (button.handleId.isEmpty()) {
      log(QStringLiteral("⚠️ confirm 缺 handle_id"));
      return;
    }
    startConfirm(button);
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("dismiss")) {
    cancelConfirm(QStringLiteral("dismiss label=") + button.label);
    return;
  }
  log(QStringLiteral("⚠️ 未知 action kind=") + kind + QStringLiteral("，忽略"));
}

bool ActionCardBarPresenter::sendTurn(const QString& text) {
  WebSocketChatService& engine = env_.engine;
  if (engine.isPending()) {
    log(QStringLiteral("⚠️ 上一轮还在进行，卡片保留"));
    return false;
  }
  const qsizetype before = engine.messages().size();
  engine.sendToSessionAgent(text, {});
  // A turn the engine took shows the user's message or runs; a refused one does neither, and
  // the card stays so that the choice is not lost.
  if (engine.isPending() || engine.messages().size() > before) return true;
  log(QStringLiteral("⚠️ 这一轮没发出去，卡片保留"));
  return false;
}

void ActionCardBarPresenter::startConfirm(const ActionButton& button) {
  WebSocketChatService& engine = env_.engine;
  const std::optional<QString> sessionId = engine.currentSessionId();
  const QString confirmText = button.label.isEmpty() ? QStringLiteral("确认执行") : button.label;
  // "Remember" widens what the service may do without asking: only the user's own tick asks
  // for it, never the card's data alone.
  const bool remember = button.remember && rememberChosen_;
  engine.appendLocalUserMessage(confirmText);
  const QString placeholderId =
      engine.appendLocalAssistantMessage(QStringLiteral("⏳ 正在提交，请稍候…"));
  const ActionCardData copy = card_;
  engine.confirmAction(
      button.handleId, sessionId, remember,
      [engine = QPointer(&engine), placeholderId, sessionId, copy](const ConfirmOutcome& outcome) {
        if (!engine) return;
        QString message = outcome.message;
        if (!outcome.ok && message.trimmed().isEmpty())
          message = QStringLiteral("操作没有完成，请稍后重试");
        engine->resolveLocalAssistant(placeholderId, sessionId, message);
        engine->redeemConfirmCard(
            outcome.continuation ? std::optional(outcome.continuation->text) : std::nullopt,
            outcome.continuation ? outcome.continuation->id : QString(), sessionId);
        if (outcome.cardState == ConfirmCardState::live && sessionId && !sessionId->isEmpty()) {
          engine->keepPendingActionCard(*sessionId, copy);
          AppLogger::shared().log(kTag, QStringLiteral("🃏 card_state=live → 卡片放回 sid=") +
                                            firstChars(*sessionId, 8));
        }
      });
  log(QStringLiteral("🃏 confirm source=") + card_.source + QStringLiteral(" handle=") +
      firstChars(button.handleId, 8) + QStringLiteral(" remember=") +
      (remember ? QStringLiteral("true") : QStringLiteral("false")));
}

void ActionCardBarPresenter::cancelConfirm(const QString& via) {
  log(QStringLiteral("🃏 cancel via=") + via + QStringLiteral(" source=") + card_.source);
  WebSocketChatService& engine = env_.engine;
  const std::optional<QString> sessionId = engine.currentSessionId();
  const QStringList handles = isExpired() ? QStringList() : uniqueConfirmActions(card_.actions);
  // The card may be gone once dismissed; everything below uses only the engine.
  const std::function<void()> dismiss = onDismiss_;
  if (dismiss) dismiss();
  for (const QString& handle : handles) engine.rejectConfirmCard(handle, sessionId);
}

void ActionCardBarPresenter::repropose() {
  if (reproposing_) return;
  const auto confirm = std::find_if(
      card_.actions.cbegin(), card_.actions.cend(),
      [](const ActionButton& button) { return button.kind == QLatin1String("confirm"); });
  if (confirm == card_.actions.cend() || confirm->handleId.isEmpty()) {
    log(QStringLiteral("⚠️ repropose 找不到 confirm handle_id"));
    reproposeError_ = QStringLiteral("这张卡缺少重新发起所需的信息，请重说一遍该操作");
    Q_EMIT changed();
    return;
  }
  reproposing_ = true;
  reproposeError_.reset();
  Q_EMIT changed();
  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  env_.engine.reproposeAction(
      confirm->handleId, sessionId,
      // Not `guarded`: the new card reaches the engine even when the bar has gone.
      [self = QPointer(this), engine = QPointer(&env_.engine),
       sessionId](const ReproposeOutcome& outcome) {
        if (self) self->reproposing_ = false;
        const bool hasSession = sessionId && !sessionId->isEmpty();
        // The expired card still waits in its session: the new one takes its place.
        if (outcome.card && hasSession && engine &&
            engine->pendingActionCards().contains(*sessionId)) {
          AppLogger::shared().log(
              kTag, QStringLiteral("🔁 repropose 成功 → 新卡 sid=") + firstChars(*sessionId, 8));
          engine->keepPendingActionCard(*sessionId, *outcome.card);
          return;
        }
        const QString text = outcome.message.isEmpty()
                                 ? QStringLiteral("重新发起失败，请重说一遍该操作")
                                 : outcome.message;
        AppLogger::shared().log(kTag, QStringLiteral("🔁 repropose 失败：") + text);
        if (!self) return;  // the failure is logged whether or not the bar is still shown
        self->reproposeError_ = text;
        Q_EMIT self->changed();
      });
}

void ActionCardBarPresenter::log(const QString& message) const {
  AppLogger::shared().log(kTag, message);
}
