#pragma once

#include "chat/list/ChatRowParts.h"
#include "chat/list/RailGeometry.h"
#include "chat/ui/ChatRowContext.h"

#include <QWidget>

#include <functional>
#include <optional>

class ChatMessageListView;
class ChatScrollState;
class ChatUserMessageRail;
class QAbstractButton;
class RailCardHost;
class WebSocketChatService;

// The chat panel's message list with its navigation aids: the user-message rail at the
// leading edge with its preview card, the list of the shown session's messages, and the
// round to-newest button over the list's foot while the list is away from its newest end.
// It reads the chat engine's shown session and never writes to it.
class ChatMessagesScrollView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int highlightMSecs = 1800;

  // `clock` times the user's hand on the list (a steady clock by default).
  ChatMessagesScrollView(WebSocketChatService& engine, const ChatRowContext& context,
                         ChatRowParts parts, std::function<qint64()> clock = {},
                         QWidget* parent = nullptr);
  ~ChatMessagesScrollView() override;

  // Fetches the next older page of the shown session.
  void setLoadOlder(std::function<void()> loadOlder);
  // The expert whose conversation is open; rows keep their activity open while one is.
  void setActiveAgentId(const std::optional<QString>& agentId);

  ChatMessageListView* list() const { return list_; }
  ChatScrollState& scrollState() const { return *state_; }
  ChatUserMessageRail* rail() const { return rail_; }
  QAbstractButton* toNewestButton() const { return toNewest_; }
  RailCardHost* hoverCard() const { return card_; }

  // The rail's jump: highlight the row for a moment, stop following, bring it into view.
  void jumpToMessage(const QString& messageId);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync();
  void scheduleSync();
  void placeOverlays();
  void showHoverCard(const std::optional<RailGeometry::Item>& item, double anchorY);

  WebSocketChatService& engine_;
  ChatRowContext context_;
  ChatRowParts parts_;
  ChatScrollState* state_;
  ChatUserMessageRail* rail_;
  ChatMessageListView* list_;
  QAbstractButton* toNewest_;
  RailCardHost* card_;
  double cardAnchor_ = 0;
  std::optional<QString> activeAgentId_;
  bool syncPending_ = false;
  QString railKey_;
};
