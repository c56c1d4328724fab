#pragma once

#include "core/Port.h"
#include "web/SettingsPageBridge.h"

#include <QString>

class EmbeddedWebHost;
class WebView;
enum class BubbleColor;
struct BridgeRequest;

// The app state, as a host's link, pop-up and download checks read it, and its toasts.
class EmbeddedWebAppState {
 public:
  virtual ~EmbeddedWebAppState() = default;
  virtual bool isAuthenticated() = 0;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
};

// No app state: the checks count someone as signed in (a host alone still opens its links and
// downloads), and no toast shows.
class NoEmbeddedWebAppState : public EmbeddedWebAppState {
 public:
  bool isAuthenticated() override { return true; }
  void showBubble(const QString&, BubbleColor, double) override {}
};

// The app state, as the settings page asks whether it may act for someone signed in.
class EmbeddedWebSettingsSignIn {
 public:
  virtual ~EmbeddedWebSettingsSignIn() = default;
  virtual bool isAuthenticated() = 0;
};

// No app state: nobody is signed in, so the settings page does nothing.
class NoEmbeddedWebSettingsSignIn : public EmbeddedWebSettingsSignIn {
 public:
  bool isAuthenticated() override { return false; }
};

// The desktop notifications a page posts.
class EmbeddedWebNotifications {
 public:
  virtual ~EmbeddedWebNotifications() = default;
  virtual void postNotification(const QString& title, const QString& body, const QString& tag,
                                const QString& kind) = 0;
};

class NoEmbeddedWebNotifications : public EmbeddedWebNotifications {
 public:
  void postNotification(const QString&, const QString&, const QString&, const QString&) override {}
};

// The start-up's diagnostics: the web chat's first page is ready (marked once by them).
class EmbeddedWebStartup {
 public:
  virtual ~EmbeddedWebStartup() = default;
  virtual void firstPageReady() = 0;
};

class NoEmbeddedWebStartup : public EmbeddedWebStartup {
 public:
  void firstPageReady() override {}
};

// The page requests other areas answer (chat hand-offs, web chat, skill intents, open
// requests), after the origin, shape and accepted-type checks; true when one took it.
class EmbeddedWebPageRequests {
 public:
  virtual ~EmbeddedWebPageRequests() = default;
  virtual bool pageRequest(EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) = 0;
};

// No other area: no request is taken.
class NoEmbeddedWebPageRequests : public EmbeddedWebPageRequests {
 public:
  bool pageRequest(EmbeddedWebHost&, const BridgeRequest&, WebView*) override { return false; }
};

// Whether the main window shows a site's centre now (the design centre, a company project, the
// to-dos or one's own persona, the asset library or the document inbox, the preferences): a
// page's notice shown there is not posted, and the settings page acts only while shown.
class EmbeddedWebScreens {
 public:
  virtual ~EmbeddedWebScreens() = default;
  virtual bool designOnScreen() = 0;
  virtual bool projectsOnScreen() = 0;
  virtual bool libraryOnScreen() = 0;
  virtual bool settingsOnScreen() = 0;
};

// No main window: no site is on screen.
class NoEmbeddedWebScreens : public EmbeddedWebScreens {
 public:
  bool designOnScreen() override { return false; }
  bool projectsOnScreen() override { return false; }
  bool libraryOnScreen() override { return false; }
  bool settingsOnScreen() override { return false; }
};

using EmbeddedWebScreensPort = Port<EmbeddedWebScreens, NoEmbeddedWebScreens>;
using EmbeddedWebAppStatePort = Port<EmbeddedWebAppState, NoEmbeddedWebAppState>;
using EmbeddedWebSettingsSignInPort = Port<EmbeddedWebSettingsSignIn, NoEmbeddedWebSettingsSignIn>;
using EmbeddedWebNotificationsPort = Port<EmbeddedWebNotifications, NoEmbeddedWebNotifications>;
using EmbeddedWebStartupPort = Port<EmbeddedWebStartup, NoEmbeddedWebStartup>;
using EmbeddedWebPageRequestsPort = Port<EmbeddedWebPageRequests, NoEmbeddedWebPageRequests>;
// The settings area's side of the settings site: unbound, no message is a settings message.
using EmbeddedWebSettingsPagePort = Port<SettingsPageBridge, NoSettingsPageBridge>;

// The hosts' neighbours, one set for every host; made with the app's services and bound by the
// wiring.
struct EmbeddedWebNeighbours {
  EmbeddedWebAppStatePort appState{"webHost.appState"};
  EmbeddedWebSettingsSignInPort settingsSignIn{"webHost.settingsSignIn"};
  EmbeddedWebNotificationsPort notifications{"webHost.notifications"};
  EmbeddedWebStartupPort startup{"webHost.startup"};
  EmbeddedWebPageRequestsPort pageRequests{"webHost.pageRequests"};
  EmbeddedWebScreensPort screens{"webHost.screens"};
  EmbeddedWebSettingsPagePort settingsPage{"webHost.settingsPage"};
};
