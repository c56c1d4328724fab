#pragma once

#include "chat/engine/ChatMessage.h"

#include <QHash>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;
struct ChatRowContext;

// The body of one assistant reply built from its content blocks in order: a text block as
// `AIBlockText`, each run of thinking and tool blocks as one `ActivityTrackView` (the last run
// of a streaming reply is live), a confirmation as `ConfirmActionCard`, a file change as
// `FileChangeCard` and a run's held changes as `HeldChangesCard`. Views are kept by block id
// across updates, so what the user opened or decided stays. The cards act on `sessionId`, the
// session that holds the message.
class AssistantReplyView : public QWidget {
  Q_OBJECT

 public:
  AssistantReplyView(std::optional<QString> sessionId, const ChatRowContext& context,
                     QWidget* parent = nullptr);

  // `onNewestReply`: the message is the session's newest reply (a history card may still wait).
  void setMessage(const ChatMessage& message, bool onNewestReply = true);

  // The view made for the block (a track is keyed by its first block).
  template <typename View>
  View* viewFor(const QString& blockId) const {
    return qobject_cast<View*>(views_.value(blockId));
  }
  QList<QWidget*> views() const { return ordered_; }

 private:
  std::optional<QString> sessionId_;
  const ChatRowContext& context_;
  QVBoxLayout* layout_;
  QHash<QString, QWidget*> views_;
  QList<QWidget*> ordered_;
};
