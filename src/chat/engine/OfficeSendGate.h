#pragma once

#include "chat/engine/OfficePendingSend.h"
#include "chat/engine/OfficeSendPreparation.h"
#include "chat/engine/TurnSendOptions.h"

#include <QHash>
#include <QString>

class WebSocketChatService;
struct EngineTestSeam;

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
  friend struct EngineTestSeam;

  OfficeSendPreparation preparation_;
  QHash<QString, OfficePendingSend> pendingSends_;
  QHash<QString, QString> contexts_;
  QHash<QString, TurnSendOptions> preparedBindings_;
};
