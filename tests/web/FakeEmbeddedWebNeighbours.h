#pragma once

#include "web/host/EmbeddedWebNeighbours.h"

#include <functional>
#include <memory>

// The answers of the embedded hosts' neighbours a test sets, named like the calls, read when
// asked (a test may set one after its hosts were made); an unset one answers like the port's
// null object. `bound()` gives neighbours bound to them, for the environment; this outlives them.
struct FakeEmbeddedWebNeighbours {
  // Both sign-in questions: the link and download checks', and the settings page's.
  std::function<bool()> isAuthenticated;
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void(const QString& title, const QString& body, const QString& tag,
                     const QString& kind)>
      postNotification;
  std::function<void()> firstPageReady;
  std::function<bool(EmbeddedWebHost& host, const BridgeRequest& request, WebView* view)>
      pageRequest;
  // Whether each site's centre is on screen.
  std::function<bool()> designOnScreen, projectsOnScreen, libraryOnScreen, settingsOnScreen;

  std::shared_ptr<EmbeddedWebNeighbours> bound() {
    auto neighbours = std::make_shared<EmbeddedWebNeighbours>();
    neighbours->appState.bind(std::make_shared<AppState>(*this));
    neighbours->settingsSignIn.bind(std::make_shared<SettingsSignIn>(*this));
    const auto rest = std::make_shared<Rest>(*this);
    neighbours->notifications.bind(rest);
    neighbours->startup.bind(rest);
    neighbours->pageRequests.bind(rest);
    neighbours->screens.bind(rest);
    return neighbours;
  }

 private:
  struct AppState : EmbeddedWebAppState {
    explicit AppState(FakeEmbeddedWebNeighbours& answers) : answers(answers) {}
    bool isAuthenticated() override {
      return answers.isAuthenticated ? answers.isAuthenticated() : true;
    }
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      if (answers.showBubble) answers.showBubble(message, color, seconds);
    }
    FakeEmbeddedWebNeighbours& answers;
  };
  struct SettingsSignIn : EmbeddedWebSettingsSignIn {
    explicit SettingsSignIn(FakeEmbeddedWebNeighbours& answers) : answers(answers) {}
    bool isAuthenticated() override { return answers.isAuthenticated && answers.isAuthenticated(); }
    FakeEmbeddedWebNeighbours& answers;
  };
  struct Rest : EmbeddedWebNotifications,
                EmbeddedWebStartup,
                EmbeddedWebPageRequests,
                EmbeddedWebScreens {
    explicit Rest(FakeEmbeddedWebNeighbours& answers) : answers(answers) {}
    void postNotification(const QString& title, const QString& body, const QString& tag,
                          const QString& kind) override {
      if (answers.postNotification) answers.postNotification(title, body, tag, kind);
    }
    void firstPageReady() override {
      if (answers.firstPageReady) answers.firstPageReady();
    }
    bool pageRequest(EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) override {
      return answers.pageRequest && answers.pageRequest(host, request, view);
    }
    bool designOnScreen() override { return answers.designOnScreen && answers.designOnScreen(); }
    bool projectsOnScreen() override {
      return answers.projectsOnScreen && answers.projectsOnScreen();
    }
    bool libraryOnScreen() override { return answers.libraryOnScreen && answers.libraryOnScreen(); }
    bool settingsOnScreen() override {
      return answers.settingsOnScreen && answers.settingsOnScreen();
    }
    FakeEmbeddedWebNeighbours& answers;
  };
};
