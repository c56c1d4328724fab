#include "chat/list/ChatMessagesScrollView.h"

#include "chat/engine/ChatEngine.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatScrollState.h"
#include "chat/list/ChatUserMessageRail.h"
#include "chat/ui/MessageListSupport.h"
#include "chat/ui/StreamFrameClock.h"
#include "ui/ComposerColors.h"
#include "ui/KitDiscButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int buttonSize = 30;
constexpr int buttonBottomPadding = 12;
constexpr int cardLeading = 24;

// The round accent button with a downward arrow that takes the list back to its newest end.
KitSymbolButton* makeToNewestButton(ThemeManager& theme, QWidget* parent) {
  KitSymbolButton* button = kitDiscButton(
      theme, QStringLiteral("arrow.down"), 14, buttonSize, QStringLiteral("回到最新"),
      [&theme](const KitSymbolButton&, KitSymbolButton::Look& look) {
        look.face = theme.currentTheme().primary;
        look.pressedDarker = 115;
        look.shadow = ComposerColors::forDarkMode(theme.isDarkMode()).jumpButtonShadow;
      },
      parent);
  button->setAccessibleName(QStringLiteral("回到最新"));
  return button;
}

}  // namespace

ChatMessagesScrollView::ChatMessagesScrollView(WebSocketChatService& engine,
                                               const ChatRowContext& context, ChatRowParts parts,
                                               std::function<qint64()> clock, QWidget* parent)
    : QWidget(parent),
      engine_(engine),
      context_(context),
      parts_(std::move(parts)),
      state_(new ChatScrollState(this)) {
  auto* row = kitRow(this, {}, 0);
  rail_ = new ChatUserMessageRail(context_.theme, this);
  list_ = new ChatMessageListView(*state_, context_, parts_, std::move(clock), this);
  row->addWidget(rail_);
  row->addWidget(list_, 1);

  toNewest_ = makeToNewestButton(context_.theme, this);
  toNewest_->setVisible(!state_->atBottom());
  connect(toNewest_, &QAbstractButton::clicked, this, [this] { state_->callScrollToNewest(); });
  connect(state_, &ChatScrollState::atBottomChanged, this, [this] {
    toNewest_->setVisible(!state_->atBottom());
    toNewest_->raise();
  });

  card_ = new RailCardHost(context_.theme, this);
  card_->setObjectName(QStringLiteral("ChatRailHoverCard"));
  card_->hide();
  card_->setAttribute(Qt::WA_TransparentForMouseEvents);

  connect(rail_, &ChatUserMessageRail::selected, this, &ChatMessagesScrollView::jumpToMessage);
  connect(rail_, &ChatUserMessageRail::hoverChanged, this, &ChatMessagesScrollView::showHoverCard);
  connect(state_, &ChatScrollState::highlightedMessageIdChanged, this,
          [this] { rail_->setActiveId(state_->highlightedMessageId()); });

  for (auto signal :
       {&WebSocketChatService::messagesChanged, &WebSocketChatService::currentSessionIdChanged,
        &WebSocketChatService::hasMoreMessagesChanged, &WebSocketChatService::isLoadingMoreChanged,
        &WebSocketChatService::isLoadingMessagesChanged})
    connect(&engine_, signal, this, &ChatMessagesScrollView::scheduleSync);
  sync();
}

ChatMessagesScrollView::~ChatMessagesScrollView() = default;

void ChatMessagesScrollView::setLoadOlder(std::function<void()> loadOlder) {
  list_->loadOlder = std::move(loadOlder);
}

void ChatMessagesScrollView::setActiveAgentId(const std::optional<QString>& agentId) {
  if (agentId == activeAgentId_) return;
  activeAgentId_ = agentId;
  scheduleSync();
}

void ChatMessagesScrollView::scheduleSync() {
  // A session switch publishes several fields in a row; the list takes them together. While a
  // reply streams, its chunks come faster than frames: the list takes them at the next frame.
  if (syncPending_) return;
  syncPending_ = true;
  const auto step = [this] {
    if (syncPending_) sync();
  };
  StreamFrameClock& frames = StreamFrameClock::common();
  if (frames.isRunning())
    frames.atNextTick(this, step);
  else
    QTimer::singleShot(0, this, step);
}

void ChatMessagesScrollView::sync() {
  syncPending_ = false;
  const QList<ChatMessage>& messages = engine_.messages();
  list_->setContent({.messages = messages,
                     .sessionId = engine_.currentSessionId(),
                     .hasMoreMessages = engine_.hasMoreMessages(),
                     .isLoadingMore = engine_.isLoadingMore(),
                     .isLoadingMessages = engine_.isLoadingMessages(),
                     .activeAgentId = activeAgentId_});
  // The rail's items change with the loaded user messages, not with a streaming reply.
  QString key = engine_.currentSessionId().value_or(QString()) + QLatin1Char('#') +
                QString::number(messages.size());
  if (!messages.isEmpty()) key += QLatin1Char('#') + messages.constFirst().id;
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    if (messages[i].role == ChatMessage::Role::user) {
      key += QLatin1Char('#') + messages[i].id + QString::number(messages[i].text.size());
      break;
    }
  }
  if (key != railKey_) {
    railKey_ = key;
    rail_->setItems(RailGeometry::items(messages), engine_.hasMoreMessages());
  } else {
    rail_->setItems(rail_->items(), engine_.hasMoreMessages());
  }
}

void ChatMessagesScrollView::jumpToMessage(const QString& messageId) {
  state_->setHighlightedMessageId(messageId);
  state_->callSuspendFollow();
  state_->callScrollToMessage(messageId);
  const QPointer<ChatScrollState> state(state_);
  QTimer::singleShot(highlightMSecs, this, [state, messageId] {
    if (state && state->highlightedMessageId() == messageId)
      state->setHighlightedMessageId(std::nullopt);
  });
}

void ChatMessagesScrollView::showHoverCard(const std::optional<RailGeometry::Item>& item,
                                           double anchorY) {
  if (!item) {
    card_->hide();
    return;
  }
  // The card previews the message as it is now; the rail's own copy may lag a streaming edit.
  QString text = item->preview;
  for (const ChatMessage& message : engine_.messages())
    if (message.id == item->id) {
      text = MessageListSupport::railPreview(message);
      break;
    }
  card_->setCard(text, RailCardHost::heightFor(text));
  cardAnchor_ = anchorY;
  placeOverlays();
  card_->show();
  card_->raise();
}

void ChatMessagesScrollView::placeOverlays() {
  const QRect area = list_->geometry();
  toNewest_->move(area.center().x() - buttonSize / 2,
                  area.bottom() - buttonBottomPadding - buttonSize);
  toNewest_->raise();
  if (!card_->text().isEmpty())
    card_->move(cardLeading, std::max(0, int(cardAnchor_ - card_->height() / 2.0)));
}

void ChatMessagesScrollView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeOverlays();
}
