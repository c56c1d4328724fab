#pragma once

#include "chat/engine/MessageAttachment.h"
#include "chat/engine/TurnSendOptions.h"

#include <QList>
#include <QString>

#include <optional>

// The office gate as a turn's send meets it (OfficeSendDesk over OfficeSendGate): the gate that
// may hold the send back, and what a held send left for its replay, each handed out once.
class OfficeSendSteps {
 public:
  // True when the gate took the turn over (see OfficeSendDesk::prepare).
  virtual bool prepareOfficeSend(const QString& text, const QList<MessageAttachment>& images,
                                 bool toLocalAgent, bool prepared,
                                 const TurnSendOptions& options) = 0;
  virtual std::optional<TurnSendOptions> takeOfficeBindings(const QString& sessionId) = 0;
  virtual std::optional<QString> takeOfficeContext(const QString& sessionId) = 0;

 protected:
  ~OfficeSendSteps() = default;
};
