#pragma once

#include <QList>
#include <QString>

struct ChatMessage;

#include <optional>

// Lines up the newest page of a session's messages from the server with the messages already
// shown for it: which shown message is which server message, which server messages are new and
// which shown messages duplicate another. Pure: the caller applies the answer.
namespace MessageTailReconciler {

// One message as the merge sees it.
struct Item {
  QString id;  // the server's id, or a shown message's local id until the server confirmed it
  std::optional<QString> serverMsgId;  // a shown message's server id, when known
  bool isUser = false;
  QString text;
  bool isStreaming = false;

  friend bool operator==(const Item&, const Item&) = default;
};

struct Reconciliation {
  // Per shown item, in order: the index of the server item it is, or none.
  QList<std::optional<qsizetype>> matches;
  // Server items that no shown item is, ascending.
  QList<qsizetype> newServerIndices;
  // Shown items that duplicate another shown item's server message, ascending.
  QList<qsizetype> dropLocalIndices;
  // Matches found by guessing (a user bubble paired with its answer, or equal text) rather
  // than by id.
  int pairedCount = 0;

  friend bool operator==(const Reconciliation&, const Reconciliation&) = default;
};

// Both lists oldest first.
Reconciliation reconcile(const QList<Item>& shown, const QList<Item>& server);

// The messages as the reconciliation sees them.
QList<Item> itemsOf(const QList<ChatMessage>& messages);

}  // namespace MessageTailReconciler
