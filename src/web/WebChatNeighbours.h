#pragma once

#include "core/Port.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QNetworkRequest;

// The chat engine, as a web chat page's turn context reads it.
class WebChatEngine {
 public:
  virtual ~WebChatEngine() = default;
  // Whether "X-Session-Webview" is sent for the session (its web tab, or the registry's page).
  virtual bool sessionHasWebView(const QString& sessionId) = 0;
  virtual void applyBrowserHeaders(QNetworkRequest& request, const QString& sessionId) = 0;
  virtual QJsonArray capabilityReport(const QStringList& caps, const QString& sessionId) = 0;
  virtual std::optional<QString> currentSessionId() = 0;
};

// No engine: no web view, no browser headers, the capabilities as they are, no session.
class NoWebChatEngine : public WebChatEngine {
 public:
  bool sessionHasWebView(const QString&) override { return false; }
  void applyBrowserHeaders(QNetworkRequest&, const QString&) override {}
  QJsonArray capabilityReport(const QStringList& caps, const QString&) override {
    return QJsonArray::fromStringList(caps);
  }
  std::optional<QString> currentSessionId() override { return std::nullopt; }
};

// The session list: makes the page's session the chat's current one and gives its working
// folder. `bound` is the folder the page bound to it with "adoptFolder"; `picked` the one it
// picked with this request, if any.
class WebChatSessions {
 public:
  virtual ~WebChatSessions() = default;
  virtual std::optional<QString> adoptSession(const QString& sessionId,
                                              const std::optional<QString>& bound,
                                              const std::optional<QString>& picked) = 0;
};

// No session list: nothing is adopted and the page keeps the folder it picked.
class NoWebChatSessions : public WebChatSessions {
 public:
  std::optional<QString> adoptSession(const QString&, const std::optional<QString>&,
                                      const std::optional<QString>& picked) override {
    return picked;
  }
};

// The app state: whether the experts centre shows, whether someone is signed in, and closing
// the projects and experts centres.
class WebChatAppState {
 public:
  virtual ~WebChatAppState() = default;
  virtual bool showingExperts() = 0;
  virtual bool isAuthenticated() = 0;
  virtual void closeProjectsAndExperts() = 0;
};

// No app state: no centre shows and nobody is signed in.
class NoWebChatAppState : public WebChatAppState {
 public:
  bool showingExperts() override { return false; }
  bool isAuthenticated() override { return false; }
  void closeProjectsAndExperts() override {}
};

// The browser extension's bridge: binding a session to the browser for a while.
class WebChatBrowser {
 public:
  virtual ~WebChatBrowser() = default;
  virtual void bindBrowser(const QString& sessionId, const QString& label, int seconds) = 0;
};

// No bridge: nothing is bound.
class NoWebChatBrowser : public WebChatBrowser {
 public:
  void bindBrowser(const QString&, const QString&, int) override {}
};

// The side panel and the office editors behind it: the foreground owner when it is a session,
// the file it shows, and the open editors' state for the session's turn.
class WebChatPanelFiles {
 public:
  virtual ~WebChatPanelFiles() = default;
  virtual std::optional<QString> panelOwnerSession() = 0;
  virtual std::optional<QString> visibleFilePath() = 0;
  // False when no editors answer (the file then counts as a read-only preview); else `done`
  // runs once with their state, none when they have none.
  virtual bool editorContext(const QString& sessionId,
                             std::function<void(std::optional<QString>)> done) = 0;
};

// No side panel: no owner, no file, no editors.
class NoWebChatPanelFiles : public WebChatPanelFiles {
 public:
  std::optional<QString> panelOwnerSession() override { return std::nullopt; }
  std::optional<QString> visibleFilePath() override { return std::nullopt; }
  bool editorContext(const QString&, std::function<void(std::optional<QString>)>) override {
    return false;
  }
};

// The working folders of a web chat: one picked with the folder dialog (a refused folder, such as
// a system or credential folder, is no pick), and what a turn carries of a folder, read on a
// pool thread: its index for the agent and its project memory.
class WebChatFolders {
 public:
  virtual ~WebChatFolders() = default;
  virtual std::optional<QString> chooseFolder() = 0;
  // Any thread.
  virtual QString indexText(const QString& folder) = 0;
  virtual std::optional<QString> stableContext(const QString& folder) = 0;
};

// No folders: nothing is picked, a folder has no index and no memory.
class NoWebChatFolders : public WebChatFolders {
 public:
  std::optional<QString> chooseFolder() override { return std::nullopt; }
  QString indexText(const QString&) override { return {}; }
  std::optional<QString> stableContext(const QString&) override { return std::nullopt; }
};

using WebChatEnginePort = Port<WebChatEngine, NoWebChatEngine>;
using WebChatSessionsPort = Port<WebChatSessions, NoWebChatSessions>;
using WebChatAppStatePort = Port<WebChatAppState, NoWebChatAppState>;
using WebChatBrowserPort = Port<WebChatBrowser, NoWebChatBrowser>;
using WebChatPanelFilesPort = Port<WebChatPanelFiles, NoWebChatPanelFiles>;
using WebChatFoldersPort = Port<WebChatFolders, NoWebChatFolders>;

// The web chat pages' neighbours, one set for every host's bridge; made with the app's services
// and bound by the wiring.
struct WebChatNeighbours {
  WebChatEnginePort engine{"webChat.engine"};
  WebChatSessionsPort sessions{"webChat.sessions"};
  WebChatAppStatePort appState{"webChat.appState"};
  WebChatBrowserPort browser{"webChat.browser"};
  WebChatPanelFilesPort panelFiles{"webChat.panelFiles"};
  WebChatFoldersPort folders{"webChat.folders"};
};
