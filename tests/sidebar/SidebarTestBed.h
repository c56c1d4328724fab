#pragma once

#include "chat/sessions/ContainerService.h"
#include "chat/sessions/FakeSessionNeighbours.h"
#include "chat/sessions/SessionsTestBed.h"
#include "sidebar/FakeSidebarHooks.h"
#include "sidebar/SidebarEnvironment.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertService.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <memory>

// The sidebar on the conversation layer's test bed: the app state, the project containers and
// the experts against the fake service, the shared theme, hooks the test fills, and a sidebar
// view offscreen at the main window's width.
class SidebarTestBed : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    hooks.bindTo(ports);
    config->setTenantCode(QStringLiteral("t-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings,
                                       usageSession, clock, steps.scheduler());
    // The sidebar is part of the signed-in window; signed out it asks the service for nothing.
    state->setIsAuthenticated(true);
    containers = std::make_unique<ContainerService>(*client, usageSession, *folders, clock);
    experts = std::make_unique<ExpertService>(*client, usageSession, steps.scheduler());
    FakeSessionNeighbours::of(*service).closeProjectsAndExperts = [this] {
      state->closeProjectsAndExperts();
    };
    FakeSessionNeighbours::of(*service).projectFolder =
        [this](const QString& id) -> std::optional<QString> {
      for (const ProjectContainer& p : containers->projects())
        if (p.id == id) return p.folderPath;
      return std::nullopt;
    };
    FakeSessionNeighbours::of(*service).setAuthorizedFolder =
        [this](const std::optional<QString>& folder) {
          authorized.append(folder.value_or(QStringLiteral("<none>")));
        };
    // Nothing answers unless a test scripts it; the loads of an appearing sidebar get empty lists.
    fake.on("GET", QStringLiteral("/api/native/sessions*"), page({}));
    fake.on("GET", QStringLiteral("/api/native/containers*"),
            FakeReply::json(QJsonObject{{"containers", QJsonArray{}}}));
    fake.on("GET", QStringLiteral("/api/native/experts"),
            FakeReply::json(QJsonObject{{"experts", QJsonArray{}}}));
    fake.on("GET", QStringLiteral("/api/v2/balance/today_usage"),
            FakeReply::envelope(QJsonObject{}));
    fake.onAction("tenant_list", FakeReply::envelope(QJsonObject{{"tenants", QJsonArray{}}}));
  }

  void TearDown() override {
    view.reset();
    SessionsTestBed::TearDown();
  }

  SidebarEnvironment environment() {
    return SidebarEnvironment{*state,  *config,  *client,     *settings, ThemeManager::shared(),
                              *engine, *service, *containers, *experts,  ports};
  }

  // A sidebar of the given form, shown at its width.
  SidebarView& makeView(bool compact = false, bool hasPin = false) {
    view = std::make_unique<SidebarView>(environment(), compact, hasPin);
    view->resize(compact ? 64 : 240, 760);
    view->show();
    view->refreshNow();
    return *view;
  }

  // Lets queued refreshes and replies land, then redraws.
  void settle() {
    drainMainQueue();
    if (view) view->refreshNow();
  }

  static QJsonObject sessionRow(const QString& id, const QString& updatedAt,
                                const QString& lastMessage, const QJsonObject& extra = {}) {
    QJsonObject made = row(id, updatedAt, extra);
    made.insert(QStringLiteral("last_message"), lastMessage);
    return made;
  }

  QNetworkAccessManager usageSession;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ContainerService> containers;
  std::unique_ptr<ExpertService> experts;
  FakeSidebarHooks hooks;
  SidebarPorts ports;
  QStringList authorized;
  std::unique_ptr<SidebarView> view;
};
