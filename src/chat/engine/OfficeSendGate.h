#pragma once

#include "chat/engine/OfficePendingSend.h"
#include "chat/engine/OfficeSendPreparation.h"
#include "chat/engine/TurnSendOptions.h"

#include <QHash>
#include <QString>

#include <optional>

class OfficeSendDesk;
class WebSocketChatService;

// The office-aware sends, by session: the preparations under way while the open documents are
// summarised, the turns they hold, the one-shot document context each leaves for its turn and
// the send options each took. Only the engine changes it; everyone else reads. Main thread.
class OfficeSendGate {
 public:
  const OfficeSendPreparation& preparation() const { return preparation_; }
  const QHash<QString, OfficePendingSend>& pendingSends() const { return pendingSends_; }
  const QHash<QString, QString>& contexts() const { return contexts_; }
  const QHash<QString, TurnSendOptions>& preparedBindings() const { return preparedBindings_; }

 private:
  friend class WebSocketChatService;
  friend class OfficeSendDesk;

  OfficeSendPreparation& preparation() { return preparation_; }
  void holdSend(const QString& sessionId, const OfficePendingSend& pending) {
    pendingSends_.insert(sessionId, pending);
  }
  // The send the session's preparation holds, forgotten as it is handed out.
  std::optional<OfficePendingSend> takeSend(const QString& sessionId) {
    return taken(pendingSends_, sessionId);
  }
  void dropSend(const QString& sessionId) { pendingSends_.remove(sessionId); }
  void keepContext(const QString& sessionId, const QString& context) {
    contexts_.insert(sessionId, context);
  }
  void dropContext(const QString& sessionId) { contexts_.remove(sessionId); }
  // The one-shot context of the session's turn, forgotten as it is handed out.
  std::optional<QString> takeContext(const QString& sessionId) {
    return taken(contexts_, sessionId);
  }
  void keepBindings(const QString& sessionId, const TurnSendOptions& options) {
    preparedBindings_.insert(sessionId, options);
  }
  void dropBindings(const QString& sessionId) { preparedBindings_.remove(sessionId); }
  std::optional<TurnSendOptions> takeBindings(const QString& sessionId) {
    return taken(preparedBindings_, sessionId);
  }

  template <typename T>
  static std::optional<T> taken(QHash<QString, T>& table, const QString& sessionId) {
    const auto it = table.find(sessionId);
    if (it == table.end()) return std::nullopt;
    T value = std::move(*it);
    table.erase(it);
    return value;
  }

  OfficeSendPreparation preparation_;
  QHash<QString, OfficePendingSend> pendingSends_;
  QHash<QString, QString> contexts_;
  QHash<QString, TurnSendOptions> preparedBindings_;
};
