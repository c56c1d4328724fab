#pragma once

#include "web/DesignWebNavTarget.h"

#include <QString>

#include <functional>
#include <optional>

// What using a skill asks of the chat and the design centre, bound by the app: a new session
// (made current once it exists), the chat's current session, and the design centre opened at a
// landing. Main thread.
class SceneHallNeighbours {
 public:
  virtual ~SceneHallNeighbours() = default;
  // `done` hears whether the session was made; no title, no project.
  virtual void createSession(const std::optional<QString>& agentId,
                             std::function<void(bool created)> done) = 0;
  virtual std::optional<QString> currentSessionId() const = 0;
  // Shows the design centre and asks its page to land on `target`.
  virtual void openDesignCentre(const DesignWebNavTarget& target, DesignNavEntry entry) = 0;
};

// No chat and no design centre: no session is made, so no skill is handed over.
class NullSceneHallNeighbours final : public SceneHallNeighbours {
 public:
  void createSession(const std::optional<QString>&, std::function<void(bool)> done) override {
    if (done) done(false);
  }
  std::optional<QString> currentSessionId() const override { return std::nullopt; }
  void openDesignCentre(const DesignWebNavTarget&, DesignNavEntry) override {}
};
