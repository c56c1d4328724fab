#pragma once

// Every neighbour the task runner asks, as one recording fake: a test sets the answers it needs
// and leaves the rest, which then answer like the unbound neighbour. The runner's notice calls
// the matching member when it is set.
#include "chat/engine/TaskPollingService.h"

#include "support/FakeNeighbourCalls.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class FakeTaskRunnerNeighbours final : public QObject {
 public:
  // The runner's fake, made and bound on first use; it goes with the runner.
  static FakeTaskRunnerNeighbours& of(TaskPollingService& runner) {
    if (auto* found =
            runner.findChild<FakeTaskRunnerNeighbours*>(QString(), Qt::FindDirectChildrenOnly))
      return *found;
    return *new FakeTaskRunnerNeighbours(runner);
  }

  std::function<void(const QString&, BubbleColor, double)> showBubble;
  std::function<std::optional<QString>(const QString&)> boundFolder;
  std::function<QJsonArray(const QStringList&, const std::optional<QString>&)> capabilityReport;
  // ---- Notices -------------------------------------------------------------------------------
  std::function<void()> loadConversations;

 private:
  struct Neighbours final : TaskRunnerAppState, TaskRunnerSessionFolders, TaskRunnerCapabilities {
    explicit Neighbours(FakeTaskRunnerNeighbours& f) : f(f) {}
    FakeTaskRunnerNeighbours& f;
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      FakeNeighbourCalls::tell(f.showBubble, message, color, seconds);
    }
    std::optional<QString> boundFolder(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.boundFolder, std::optional<QString>(), id);
    }
    QJsonArray capabilityReport(const QStringList& names,
                                const std::optional<QString>& id) const override {
      return FakeNeighbourCalls::ask(f.capabilityReport, QJsonArray::fromStringList(names), names,
                                     id);
    }
  };

  explicit FakeTaskRunnerNeighbours(TaskPollingService& runner) : QObject(&runner) {
    auto neighbours = std::make_shared<Neighbours>(*this);
    runner.appState().bind(neighbours);
    runner.sessionFolders().bind(neighbours);
    runner.capabilities().bind(neighbours);
    QObject::connect(&runner, &TaskPollingService::conversationsOutdated, this,
                     [this] { FakeNeighbourCalls::tell(loadConversations); });
  }
};
