#pragma once

#include <QString>

#include <optional>

// A turn ended before the service answered it: with `text` in its reply bubble, or because
// nothing could go out (no device token or no service address).
class TurnEnds {
 public:
  virtual void abortTurn(const QString& text, const QString& msgId,
                         const std::optional<QString>& sessionId) = 0;
  virtual void endTurnWithoutService(const QString& msgId, const QString& sessionId) = 0;

 protected:
  ~TurnEnds() = default;
};
