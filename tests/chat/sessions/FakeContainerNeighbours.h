#pragma once

// Every neighbour the project container service asks, as one recording fake: a test sets the
// answers it needs and leaves the rest, which then answer like the unbound neighbour. The
// service's notice calls the matching member when it is set.
#include "chat/sessions/ContainerService.h"

#include "support/FakeNeighbourCalls.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class FakeContainerNeighbours final : public QObject {
 public:
  // The service's fake, made and bound on first use; it goes with the service.
  static FakeContainerNeighbours& of(ContainerService& service) {
    if (auto* found =
            service.findChild<FakeContainerNeighbours*>(QString(), Qt::FindDirectChildrenOnly))
      return *found;
    return *new FakeContainerNeighbours(service);
  }

  // ---- App state -----------------------------------------------------------------------------
  std::function<void(const QString&, BubbleColor, double)> showBubble;
  std::function<void(const QString&)> openProject;
  // ---- Conversations -------------------------------------------------------------------------
  // Unset: no session is created.
  std::function<void(const QString&, ContainerConversations::CreateCompletion)> createConversation;
  std::function<void()> loadConversations;
  // ---- Notices -------------------------------------------------------------------------------
  std::function<void(const std::optional<QString>&)> setAuthorizedFolder;

 private:
  struct Neighbours final : ContainerAppState, ContainerConversations {
    explicit Neighbours(FakeContainerNeighbours& f) : f(f) {}
    FakeContainerNeighbours& f;
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      FakeNeighbourCalls::tell(f.showBubble, message, color, seconds);
    }
    void openProject(const QString& id) override { FakeNeighbourCalls::tell(f.openProject, id); }
    void createConversation(const QString& id, CreateCompletion completion) override {
      if (!f.createConversation) return completion(std::nullopt);
      f.createConversation(id, std::move(completion));
    }
    void loadConversations() override { FakeNeighbourCalls::tell(f.loadConversations); }
  };

  explicit FakeContainerNeighbours(ContainerService& service) : QObject(&service) {
    auto neighbours = std::make_shared<Neighbours>(*this);
    service.appState().bind(neighbours);
    service.conversations().bind(neighbours);
    QObject::connect(&service, &ContainerService::authorizedFolderChanged, this,
                     [this](const std::optional<QString>& folder) {
                       FakeNeighbourCalls::tell(setAuthorizedFolder, folder);
                     });
  }
};
