#include "chat/ui/ConfirmActionCard.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ContentBlock.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatCardFrame.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/SymbolGlyph.h"
#include "core/TrimSpacesAndTabs.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QLabel* confirmLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                     bool wrap = false) {
  QLabel* label = kitLabel(text, font, color, parent, wrap);
  if (wrap) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

ConfirmActionCard::ConfirmActionCard(const ConfirmActionData& action,
                                     std::optional<QString> sessionId,
                                     const ChatRowContext& context, const QString& cardKey,
                                     QWidget* parent)
    : QWidget(parent),
      action_(action),
      sessionId_(std::move(sessionId)),
      context_(context),
      outcomes_(context.cardOutcomes),
      key_(cardKey),
      now_(context.now()),
      ticker_(new QTimer(this)),
      frame_(new ChatCardFrame(this)) {
  setMaximumWidth(maxWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  ticker_->setInterval(1000);
  connect(ticker_, &QTimer::timeout, this, [this] { tick(context_.now()); });
  ticker_->start();
  connect(&context_.theme, &ThemeManager::themeChanged, this, &ConfirmActionCard::rebuild);
  connect(outcomes_.get(), &ChatCardOutcomes::changed, this, [this](const QString& key) {
    if (key == key_) rebuild();
  });
  rebuild();
}

ChatCardOutcomes::Confirm ConfirmActionCard::outcome() const {
  ContentBlock block = ContentBlock::makeConfirmAction(action_);
  block.cardFromHistory = fromHistory_;
  const ChatCardOutcomes::Confirm decided = outcomes_->confirm(key_);
  if (decided.state != CardState::pending || !decided.message.isEmpty() ||
      ChatCardOutcomes::mayWait(block, onNewestReply_, now_))
    return decided;
  return {.state = CardState::unrecorded};
}

void ConfirmActionCard::setPlace(bool fromHistory, bool onNewestReply) {
  if (fromHistory == fromHistory_ && onNewestReply == onNewestReply_) return;
  fromHistory_ = fromHistory;
  onNewestReply_ = onNewestReply;
  // The clock stood still while the card could not be answered.
  now_ = context_.now();
  rebuild();
}

void ConfirmActionCard::record(CardState state, const QString& message) {
  outcomes_->setConfirm(key_, {.state = state, .message = message});
}

std::optional<qint64> ConfirmActionCard::secondsLeft() const {
  if (!action_.ttlSeconds || *action_.ttlSeconds < 1) return std::nullopt;
  const QDateTime deadline = action_.receivedAt.addSecs(*action_.ttlSeconds);
  const qint64 ms = now_.msecsTo(deadline);
  return qMax<qint64>(0, qint64(std::floor(ms / 1000.0)));
}

std::optional<QString> ConfirmActionCard::commandLine(const ConfirmActionData& action) {
  const QString service = trimmedSpacesAndTabs(action.service);
  const QString subcommand = trimmedSpacesAndTabs(action.subcommand);
  if (!service.isEmpty() && !subcommand.isEmpty())
    return service + QStringLiteral(" · ") + subcommand;
  if (!service.isEmpty()) return service;
  if (!subcommand.isEmpty()) return subcommand;
  return std::nullopt;
}

void ConfirmActionCard::tick(const QDateTime& now) {
  const std::optional<qint64> before = secondsLeft();
  now_ = now;
  const std::optional<qint64> left = secondsLeft();
  if (state() == CardState::pending && left && *left < 1) {
    // A history copy's time ran out on this reading: that is no outcome of the card's own.
    if (fromHistory_) {
      rebuild();
      return;
    }
    record(CardState::expired, resultMessage());
    return;
  }
  if (before && *before >= 1 && state() == CardState::unrecorded) {
    rebuild();
    return;
  }
  if (left != before && state() == CardState::pending) rebuild();
}

void ConfirmActionCard::confirm() {
  if (state() != CardState::pending) return;
  if (const std::optional<qint64> left = secondsLeft(); left && *left < 1) return;
  record(CardState::loading, resultMessage());
  if (!context_.engine) {
    applyResult(ConfirmOutcome::failed(QStringLiteral("未登录或服务地址异常，请重试")));
    return;
  }
  // The answer is recorded even when the row was let go meanwhile; a rebuilt card shows it.
  context_.engine->confirmAction(
      action_.handleId, sessionId_, false,
      [outcomes = QPointer<ChatCardOutcomes>(outcomes_.get()),
       key = key_](const ConfirmOutcome& outcome) {
        if (outcomes) outcomes->setConfirm(key, afterReply(outcome));
      },
      key_);
}

ChatCardOutcomes::Confirm ConfirmActionCard::afterReply(const ConfirmOutcome& outcome) {
  return ChatCardOutcomes::afterReply(outcome);
}

void ConfirmActionCard::applyResult(const ConfirmOutcome& outcome) {
  outcomes_->setConfirm(key_, afterReply(outcome));
}

void ConfirmActionCard::cancel() {
  if (state() == CardState::unrecorded) return;
  if (state() != CardState::pending) {
    record(CardState::cancelled, resultMessage());
    return;
  }
  const std::optional<qint64> left = secondsLeft();
  const bool withinTime = !left || *left > 0;
  record(CardState::cancelled, resultMessage());
  if (withinTime && context_.engine)
    context_.engine->rejectConfirmCard(action_.handleId, sessionId_, key_);
}

bool ConfirmActionCard::confirmEnabled() const {
  if (state() != CardState::pending) return false;
  const std::optional<qint64> left = secondsLeft();
  return !(left && *left < 1);
}

bool ConfirmActionCard::cancelEnabled() const {
  return state() == CardState::pending;
}

QStringList ConfirmActionCard::shownTexts() const {
  QStringList texts;
  for (const QLabel* label : frame_->findChildren<QLabel*>())
    if (label->isVisibleTo(frame_)) texts.append(label->text());
  return texts;
}

void ConfirmActionCard::rebuild() {
  const ChatCardOutcomes::Confirm current = outcome();
  // The countdown runs while the card waits. A card that cannot be answered here may wait again
  // once it is the newest reply once more (a place change, a decision to retry), so it is no end.
  if (current.state == CardState::pending || current.state == CardState::loading) {
    if (!ticker_->isActive()) ticker_->start();
  } else {
    ticker_->stop();
  }
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  const QFont body = appFont(15);
  frame_->setFace(colors.semantic.bubbleToolBackground,
                  action_.highRisk ? withOpacity(colors.orange, 0.55) : QColor(Qt::transparent));
  kitRetireWidget(frame_->column(), body_);
  confirmButton_ = nullptr;
  cancelButton_ = nullptr;
  body_ = new QWidget(frame_);
  auto* column = kitColumn(body_, {}, 8);

  auto* title = new QWidget(body_);
  title->setMinimumHeight(22);
  auto* titleRow = kitRow(title, {}, 8);
  titleRow->addWidget(
      new SymbolGlyph(action_.highRisk ? QStringLiteral("exclamationmark.triangle.fill")
                                       : QStringLiteral("checkmark.shield"),
                      action_.highRisk ? colors.orange : colors.accent, 14, 16, title));
  titleRow->addWidget(confirmLabel(
      action_.highRisk ? QStringLiteral("确认操作（高危）") : QStringLiteral("确认操作"),
      appFont(15, QFont::DemiBold), colors.text, title));
  titleRow->addStretch();
  const std::optional<qint64> left = secondsLeft();
  if (current.state == CardState::pending && left && *left >= 1) {
    QLabel* countdown = confirmLabel(QString::number(*left) + u's', appFixedWidthFont(15),
                                     *left <= 30 ? colors.orange : grey, title);
    countdown->setObjectName(QStringLiteral("countdown"));
    titleRow->addWidget(countdown);
  }
  column->addWidget(title);
  column->addWidget(confirmLabel(action_.message, body, colors.text, body_, true));
  if (const std::optional<QString> command = commandLine(action_)) {
    auto* line = new ElidedLabel(*command, body, grey, Qt::ElideMiddle, body_);
    line->setObjectName(QStringLiteral("commandLine"));
    column->addWidget(line);
  }

  const auto statusStack = [&](const QString& symbol, const QColor& color, const QString& text,
                               const QString& detail, bool wrap = false) {
    auto* line = new QWidget(body_);
    auto* row = kitRow(line, {}, 4);
    row->addWidget(new SymbolGlyph(symbol, color, 11, 14, line), 0, Qt::AlignTop);
    row->addWidget(confirmLabel(text, appFont(15, QFont::Medium), colors.text, line, wrap),
                   wrap ? 1 : 0);
    if (!wrap) row->addStretch();
    column->addWidget(line);
    if (!detail.isEmpty()) column->addWidget(confirmLabel(detail, body, grey, body_, true));
  };

  switch (current.state) {
    case CardState::pending:
    case CardState::loading: {
      if (!current.message.isEmpty()) {
        auto* retry = new QWidget(body_);
        auto* row = kitRow(retry, {}, 4);
        row->addWidget(new SymbolGlyph(QStringLiteral("arrow.clockwise.circle.fill"), colors.orange,
                                       11, 14, retry),
                       0, Qt::AlignTop);
        row->addWidget(confirmLabel(current.message, body, grey, retry, true), 1);
        column->addWidget(retry);
      }
      auto* buttons = new QWidget(body_);
      auto* row = kitRow(buttons, {}, 8);
      const QColor tint = action_.highRisk ? colors.orange : colors.accent;
      auto* confirmButton = new KitRowButton(buttons);
      confirmButton->setObjectName(QStringLiteral("confirm"));
      confirmButton->row()->setContentsMargins(12, 4, 12, 4);
      confirmButton->setFace(tint, QColor(), 6);
      if (current.state == CardState::loading) {
        confirmButton->row()->addWidget(new SpinnerView(11, QColor(Qt::white), confirmButton));
        confirmButton->row()->addWidget(
            confirmLabel(QStringLiteral("执行中…"), body, Qt::white, confirmButton));
      } else {
        confirmButton->row()->addWidget(
            confirmLabel(QStringLiteral("确认"), body, Qt::white, confirmButton));
      }
      confirmButton->setEnabled(confirmEnabled());
      connect(confirmButton, &KitRowButton::clicked, this, &ConfirmActionCard::confirm);
      auto* cancelButton = new KitRowButton(buttons);
      cancelButton->setObjectName(QStringLiteral("cancel"));
      cancelButton->row()->setContentsMargins(12, 4, 12, 4);
      cancelButton->setFace(colors.semantic.surfaceBackground, withOpacity(grey, 0.4), 6);
      cancelButton->row()->addWidget(
          confirmLabel(QStringLiteral("取消"), body, colors.text, cancelButton));
      cancelButton->setEnabled(cancelEnabled());
      connect(cancelButton, &KitRowButton::clicked, this, &ConfirmActionCard::cancel);
      row->addWidget(confirmButton);
      row->addWidget(cancelButton);
      row->addStretch();
      column->addWidget(buttons);
      confirmButton_ = confirmButton;
      cancelButton_ = cancelButton;
      break;
    }
    case CardState::succeeded:
      statusStack(QStringLiteral("checkmark.circle.fill"), colors.green, QStringLiteral("已执行"),
                  current.message);
      break;
    case CardState::failed:
      statusStack(
          QStringLiteral("xmark.circle.fill"), colors.orange, QStringLiteral("未执行"),
          current.message.isEmpty() ? QStringLiteral("操作未成功，请重试") : current.message);
      break;
    case CardState::cancelled:
      statusStack(QStringLiteral("minus.circle.fill"), grey, QStringLiteral("已取消"), {});
      break;
    case CardState::expired:
      statusStack(QStringLiteral("clock.badge.xmark"), colors.orange, QStringLiteral("确认已过期"),
                  QStringLiteral("请重新向我发起该操作"));
      break;
    case CardState::unrecorded:
      statusStack(QStringLiteral("questionmark.circle"), grey,
                  QStringLiteral("此操作的结果未在本机记录，如需执行，请重新向我发起该操作"), {},
                  true);
      break;
  }
  frame_->column()->addWidget(body_);
}
