#pragma once

#include <QSet>
#include <QString>

#include <optional>

// The messages of a session's rounds as the round keeper opens and repairs them: the id a new
// round's reply takes, the ids of the session's messages that stream or hold a running step,
// and the end of the session's stream record.
class RoundMessages {
 public:
  // The next id of the environment's id source; none without one (the keeper takes a random id).
  virtual std::optional<QString> nextMessageId() = 0;
  // The shown list when the session is shown, else its cached list.
  virtual QSet<QString> streamingMessageIds(const QString& sessionId) const = 0;
  virtual QSet<QString> runningStepMessageIds(const QString& sessionId) const = 0;
  // Removes the session's stream record and background steps and republishes the flags.
  virtual void dropSessionStream(const QString& sessionId) = 0;

 protected:
  ~RoundMessages() = default;
};
