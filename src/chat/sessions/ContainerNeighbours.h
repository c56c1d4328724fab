#pragma once

#include "chat/sessions/Conversation.h"
#include "state/BubbleColor.h"

#include <QString>

#include <functional>
#include <optional>

// What the project container service asks of the areas above it. Each neighbour binds its own
// port at start-up; until then the null object answers as the neighbour's absence implies.

// The app state: toasts and opening a project's own page.
class ContainerAppState {
 public:
  virtual ~ContainerAppState() = default;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
  virtual void openProject(const QString& projectId) = 0;
};

class NullContainerAppState final : public ContainerAppState {
 public:
  void showBubble(const QString&, BubbleColor, double) override {}
  void openProject(const QString&) override {}
};

// The conversation service: a new session in a project and reloading the session list.
class ContainerConversations {
 public:
  using CreateCompletion = std::function<void(const std::optional<Conversation>&)>;

  virtual ~ContainerConversations() = default;
  // A session in the container with no expert; completes with none when none was created.
  virtual void createConversation(const QString& containerId, CreateCompletion completion) = 0;
  virtual void loadConversations() = 0;
};

class NullContainerConversations final : public ContainerConversations {
 public:
  void createConversation(const QString&, CreateCompletion completion) override {
    completion(std::nullopt);
  }
  void loadConversations() override {}
};
