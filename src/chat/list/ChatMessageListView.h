#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/list/ChatListLayout.h"
#include "chat/list/ChatRowParts.h"
#include "chat/small/StickToBottomKeeper.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class ChatBubbleView;
class ChatScrollState;
class QTimer;
class SpinnerView;
class QVariantAnimation;
struct ChatRowContext;

// The scrolling list of a session's messages. It is virtualised: every row has a height (an
// estimate until the row was laid out), and only the rows in or near the viewport exist as
// widgets, made on demand and kept in a small cache. It stays pinned to the newest message
// while a reply streams, yields to the user's own scrolling (wheel, scroll-bar drag, keys),
// keeps the rows on screen still when rows above them change height or older history
// arrives, and asks for older history when its top comes into view.
class ChatMessageListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct Content {
    QList<ChatMessage> messages;
    std::optional<QString> sessionId;
    bool hasMoreMessages = false;
    bool isLoadingMore = false;
    bool isLoadingMessages = false;
    std::optional<QString> activeAgentId;
  };

  // Rows kept as widgets beyond those on screen.
  static constexpr int cachedRows = 40;
  // Rows this far outside the viewport are made before they scroll in.
  static constexpr int overscan = 120;
  static constexpr int sideMargin = 12;
  // Rows the user scrolls toward are built in idle time, a few at a time.
  static constexpr int prebuildRows = 6;
  static constexpr int prebuildBudgetMSecs = 6;

  // `clock` times the user's hand on the list (a steady clock by default).
  ChatMessageListView(ChatScrollState& state, const ChatRowContext& context,
                      const ChatRowParts& parts, StickToBottomKeeper::Clock clock = {},
                      QWidget* parent = nullptr);
  ~ChatMessageListView() override;

  void setContent(const Content& content);
  const Content& content() const { return content_; }
  // Fetches the next older page; called once the load-older row comes into view.
  std::function<void()> loadOlder;

  // The width given to each row.
  int availableWidth() const;
  int scrollOffset() const;
  int maxScrollOffset() const;
  int contentHeight() const { return layout_.contentHeight(); }
  bool isAtBottom() const;
  const StickToBottomKeeper& keeper() const { return keeper_; }
  // The row's geometry in content coordinates (top, height); none for an unknown id.
  std::optional<std::pair<int, int>> rowExtent(const QString& messageId) const;
  bool isRowMeasured(const QString& messageId) const;
  // The widget of a row while it exists.
  ChatBubbleView* rowView(const QString& messageId) const;
  // Ids of the rows that intersect the viewport, top to bottom.
  QStringList visibleRowIds() const;
  int builtRowCount() const { return int(views_.size()); }

  // Goes to the newest message and follows it again.
  void scrollToNewest();
  // Brings the row into view, centred, on the next turn of the event loop.
  void scrollToMessage(const QString& messageId);
  // Stops following the newest message (a rail jump is about to move the list).
  void suspendFollow();
  // Lays out now what a row's own change asked for (the event loop does it otherwise).
  void settle();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    ChatMessage message;
    int height = 0;
    bool measured = false;
    int measuredWidth = 0;
  };
  // How a layout pass places the list: keep the rows on screen where they are (and follow
  // growth while stuck), hold a jump's target, or go to the bottom.
  enum class Follow { keepAnchor, jump, pin };

  StickToBottomKeeper::Geometry scrollGeometry() const;
  int estimateHeight(const ChatMessage& message, int width) const;
  int headerHeight() const;
  ChatRowInputs inputsFor(qsizetype row) const;
  ChatBubbleView* ensureView(qsizetype row);
  // Takes the row's height from its view at `width`; true when it changed.
  bool measureRow(qsizetype row, ChatBubbleView& view, int width);
  void relayout(Follow follow);
  void applyOffset(int y);
  void reportAtBottom();
  void maybeLoadOlder();
  void scheduleRelayout();
  void userScrolled();
  void evictViews(const QSet<QString>& keep);
  void captureAnchor();
  void prebuildAhead();
  // Shows the load-older row's spinner while an older page loads, at the list's offset `y`.
  void placeLoadingRow(int y);
  // The brush of the widget behind the list, which the viewport paints as its background
  // when it is opaque.
  QBrush backdrop() const;

  ChatScrollState& state_;
  const ChatRowContext& context_;
  const ChatRowParts& parts_;
  StickToBottomKeeper keeper_;
  Content content_;
  std::vector<Row> rows_;
  QHash<QString, qsizetype> index_;
  ChatListLayout layout_;
  QHash<QString, ChatBubbleView*> views_;
  QList<QString> recent_;  // ids of built rows, most recently shown last
  std::optional<QString> lastTailId_;
  std::optional<QString> lastUserId_;
  std::optional<QString> latestAssistantId_;
  bool applying_ = false;
  bool inRelayout_ = false;
  int prebuildDirection_ = 0;
  QTimer* prebuildTimer_;
  bool loadRequested_ = false;
  bool relayoutPending_ = false;
  int laidOutWidth_ = -1;
  int shiftedWidth_ = -1;  // the row width of the pixels on screen
  int lastY_ = 0;
  int lastDocH_ = 0;
  int lastVisH_ = 0;
  int paintedHeader_ = -1;
  std::optional<QString> anchorId_;
  int anchorDelta_ = 0;
  QVariantAnimation* highlightFade_;
  QString highlightedId_;
  SpinnerView* loadingSpinner_;
};
