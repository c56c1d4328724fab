#pragma once

#include "chat/sessions/Conversation.h"
#include "state/BubbleColor.h"

#include <QString>

#include <functional>
#include <optional>

// What the project container service asks of its neighbours: the app state, the local action
// server and the conversation service. The app's wiring sets these; an unset hook means the
// neighbour is not there and the service goes on without it.
struct ContainerHooks {
  using CreateCompletion = std::function<void(const std::optional<Conversation>&)>;

  // App state: a toast bubble for `seconds`.
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  // App state: open the project's own page.
  std::function<void(const QString& projectId)> openProject;
  // Local action server: the only folder the agent's local actions may touch.
  std::function<void(const std::optional<QString>& folder)> setAuthorizedFolder;
  // Conversation service: a new session in the container (no expert); completes with none
  // when no session was created.
  std::function<void(const QString& containerId, CreateCompletion completion)> createConversation;
  // Conversation service: load the session list again.
  std::function<void()> loadConversations;
};
