#pragma once

#include "chat/engine/ChatMessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// One piece of an assistant reply as its row draws it: a text block, a run of consecutive
// thinking and tool blocks (live only at the end of a streaming reply), a confirmation card,
// a file-change card or a held-changes card. `id` is the text block's id, the run's first
// block's id or the card block's id.
struct ChatRenderItem {
  enum class Kind { text, activity, confirm, fileChange, heldChanges };

  Kind kind = Kind::text;
  QString id;
  QList<ContentBlock> blocks;  // the text or card block alone, or the run's blocks
  bool isLast = false;         // text: the message's last block
  bool isLive = false;         // activity: the run the reply is still working in

  friend bool operator==(const ChatRenderItem&, const ChatRenderItem&) = default;
};

// Where a finished reply's images went into rows of its tables: the rewritten text of each
// text block that changed, by the block's id; the rewritten text of a reply without text blocks;
// and the ids of the images placed, which the row no longer shows under the reply.
struct ChatTablePlacement {
  QHash<QString, QString> blockTexts;
  std::optional<QString> messageText;
  QSet<QString> placed;
};

// The rules of one message row that need no widget: its render items, what the live status
// line of a streaming reply says, and the time text of its footer.
namespace ChatBubbleItems {

QList<ChatRenderItem> renderItems(const ChatMessage& message);
// Some activity item of the message is live (the activity track then shows the progress and
// the live status line stays away).
bool hasLiveActivity(const ChatMessage& message);
// Only a finished assistant reply with an image that names its table row places anything.
ChatTablePlacement tablePlacement(const ChatMessage& message);

enum class LivePhase { thinking, writingText, runningTool };
LivePhase livePhase(const ChatMessage& message);
// Identifies the phase; a running tool's name and progress text are part of it, so each
// change of them restarts the slow hint's wait.
QString livePhaseKey(const ChatMessage& message);
inline constexpr char16_t slowText[] = u"还在处理，复杂任务可能需要一点时间…";
// The shimmering status of the live line, or nothing.
std::optional<QString> liveStatusText(const ChatMessage& message, bool slowHint);

// "HH:mm" today, "昨天 HH:mm" yesterday, "M月d日 HH:mm" before, in local time.
QString timestampText(const QDateTime& timestamp, const QDateTime& now);

std::optional<QString> latestAssistantMessageId(const QList<ChatMessage>& messages);
std::optional<QString> latestUserMessageId(const QList<ChatMessage>& messages);

}  // namespace ChatBubbleItems
