#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the message list, its stick-to-bottom keeper, the user-message rail and the to-newest
// button share: whether the list shows its newest end, the row highlighted after a rail jump,
// and the hooks through which the rail and the button ask the list to move. An unset hook does
// nothing when called.
class ChatScrollState : public QObject {
  Q_OBJECT

 public:
  using OptionalString = std::optional<QString>;

  explicit ChatScrollState(QObject* parent = nullptr) : QObject(parent) {}

  VELTO_OBSERVABLE(bool, atBottom, setAtBottom, true)
  VELTO_OBSERVABLE(OptionalString, highlightedMessageId, setHighlightedMessageId, std::nullopt)

 public:
  std::function<void()> scrollToNewest;
  std::function<void(const QString& messageId)> scrollToMessage;
  std::function<void()> suspendFollow;

  void callScrollToNewest() const {
    if (scrollToNewest) scrollToNewest();
  }
  void callScrollToMessage(const QString& id) const {
    if (scrollToMessage) scrollToMessage(id);
  }
  void callSuspendFollow() const {
    if (suspendFollow) suspendFollow();
  }
};
