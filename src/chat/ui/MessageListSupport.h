#pragma once

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QLabel;
class QScrollArea;
class ThemeManager;
struct ChatMessage;

// Routines the message list and its stick-to-bottom machinery share with the chat panel.
// Main thread.
namespace MessageListSupport {

// The object name of the list's newest-message anchor widget.
inline constexpr char newestAnchorName[] = "chat-newest-anchor";
// Previews longer than this keep this many characters and an ellipsis.
inline constexpr int railPreviewLimit = 400;

// The user-message rail's one-line preview: the first non-blank line, trimmed of spaces and
// tabs; "（图片）" or "（空消息）" when there is none.
QString railPreview(const ChatMessage& message);

// On a later turn of the event loop, scrolls `list` so that the bottom of its child named
// `newestAnchorName` meets the bottom of the viewport (its end when there is no anchor).
void scrollToNewestAsync(QScrollArea* list);

// The view state a message list starts with each time it is made.
struct InitialState {
  QString listSignature;
  qreal availableWidth = 0;
  qreal viewportHeight = 0;
  std::optional<QString> lastAnchoredSession;
  std::optional<QString> lastTailMessageId;
  std::optional<QString> lastUserMessageId;
  // The rail's hover card: no text, ordinal 0, anchor 0.
  QString railHoverText;
  int railHoverOrdinal = 0;
  qreal railHoverAnchor = 0;
  // The app state's active expert when the list was made.
  std::optional<QString> activeAgentId;
};
InitialState initialState(const QString& listSignature,
                          const std::optional<QString>& activeAgentId);

}  // namespace MessageListSupport

// Bounce statistics of a scroll trace, for the scroll diagnostics report: reversals of the
// offset while the list followed the bottom.
struct ScrollBounceDetect {
  struct Point {
    double t = 0;  // seconds
    double y = 0;  // scroll offset, points
    bool stick = false;
  };
  struct Magnitude {
    int magnitude = 0;
    int count = 0;
    friend bool operator==(const Magnitude&, const Magnitude&) = default;
  };
  struct Result {
    int bounces = 0;
    // At most three, by count then magnitude, both highest first.
    QList<Magnitude> frequent;
    int small = 0;  // bounces whose magnitude is below the threshold
  };
  // The report passes 60.
  static constexpr double reportThreshold = 60;

  static Result bounces(const QList<Point>& samples, double threshold);
};

// Stamps the user's wheel scrolling over a list: every wheel event over the list, in its own
// window, calls `stamp` at once and queues `evaluate` (the end-of-scroll check of the
// stick-to-bottom coordinator); nothing runs once the coordinator or the list is gone. The
// event is never consumed.
class ScrollWheelMonitor : public QObject {
  Q_OBJECT

 public:
  ScrollWheelMonitor(QAbstractScrollArea* list, QObject* coordinator, std::function<void()> stamp,
                     std::function<void()> evaluate, QObject* parent = nullptr);
  ~ScrollWheelMonitor() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QAbstractScrollArea> list_;
  QPointer<QObject> coordinator_;
  std::function<void()> stamp_;
  std::function<void()> evaluate_;
  bool evaluationQueued_ = false;
};

// The rail's hover card: a translucent rounded panel 240 points wide with a label that wraps
// at 220 points and shows at most ten lines. Its owner gives the text and the height.
class RailCardHost : public QFrame {
  Q_OBJECT

 public:
  static constexpr int cardWidth = 240;
  static constexpr int textWidth = 220;
  static constexpr int maxLines = 10;

  explicit RailCardHost(ThemeManager& theme, QWidget* parent = nullptr);

  // The one 11-point font of every rail card and of their measuring.
  static const QFont& font();
  // Styles a label as the card's text.
  static void styleLabel(QLabel& label);
  // The card's height for `text`: the wrapped text at 220 points, rounded up, plus 16.
  static int heightFor(const QString& text);

  void setCard(const QString& text, int height);
  QString text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QLabel* label_;
};
