#pragma once

#include "web/WebChatNeighbours.h"

#include <QNetworkRequest>

#include <functional>
#include <memory>
#include <optional>

// The answers of the web chat's neighbours a test sets, named like the calls; an unset one
// answers like the port's null object. `make` gives neighbours bound to them.
struct FakeWebChatNeighbours {
  std::function<bool(const QString& sessionId)> sessionHasWebView;
  std::function<void(QNetworkRequest& request, const QString& sessionId)> applyBrowserHeaders;
  std::function<QJsonArray(const QStringList& caps, const QString& sessionId)> capabilityReport;
  std::function<std::optional<QString>()> currentSessionId;
  std::function<std::optional<QString>(const QString& sessionId,
                                       const std::optional<QString>& bound)>
      adoptSession;
  std::function<bool()> showingExperts;
  std::function<bool()> isAuthenticated;
  std::function<void()> closeProjectsAndExperts;
  std::function<void(const QString& sessionId, const QString& label, int seconds)> bindBrowser;
  std::function<std::optional<QString>()> panelOwnerSession;
  std::function<std::optional<QString>()> visibleFilePath;
  std::function<void(const QString& sessionId, std::function<void(std::optional<QString>)> done)>
      editorContext;
  std::function<std::optional<QString>()> chooseFolder;
  // Called on a pool thread.
  std::function<QString(const QString& folder)> indexText;
  std::function<std::optional<QString>(const QString& folder)> stableContext;

  static std::shared_ptr<WebChatNeighbours> make(FakeWebChatNeighbours answers) {
    const auto adapter = std::make_shared<Adapter>(std::move(answers));
    auto neighbours = std::make_shared<WebChatNeighbours>();
    neighbours->engine.bind(adapter);
    neighbours->sessions.bind(adapter);
    neighbours->appState.bind(adapter);
    neighbours->browser.bind(adapter);
    neighbours->panelFiles.bind(adapter);
    neighbours->folders.bind(adapter);
    return neighbours;
  }

 private:
  struct Adapter : WebChatEngine,
                   WebChatSessions,
                   WebChatAppState,
                   WebChatBrowser,
                   WebChatPanelFiles,
                   WebChatFolders {
    explicit Adapter(FakeWebChatNeighbours given)
        : answers(std::make_shared<FakeWebChatNeighbours>(std::move(given))) {}
    bool sessionHasWebView(const QString& id) override {
      return answers->sessionHasWebView && answers->sessionHasWebView(id);
    }
    void applyBrowserHeaders(QNetworkRequest& request, const QString& id) override {
      if (answers->applyBrowserHeaders) answers->applyBrowserHeaders(request, id);
    }
    QJsonArray capabilityReport(const QStringList& caps, const QString& id) override {
      return answers->capabilityReport ? answers->capabilityReport(caps, id)
                                       : QJsonArray::fromStringList(caps);
    }
    std::optional<QString> currentSessionId() override {
      return answers->currentSessionId ? answers->currentSessionId() : std::nullopt;
    }
    std::optional<QString> adoptSession(const QString& id, const std::optional<QString>& bound,
                                        const std::optional<QString>& picked) override {
      return answers->adoptSession ? answers->adoptSession(id, bound) : picked;
    }
    bool showingExperts() override { return answers->showingExperts && answers->showingExperts(); }
    bool isAuthenticated() override {
      return answers->isAuthenticated && answers->isAuthenticated();
    }
    void closeProjectsAndExperts() override {
      if (answers->closeProjectsAndExperts) answers->closeProjectsAndExperts();
    }
    void bindBrowser(const QString& id, const QString& label, int seconds) override {
      if (answers->bindBrowser) answers->bindBrowser(id, label, seconds);
    }
    std::optional<QString> panelOwnerSession() override {
      return answers->panelOwnerSession ? answers->panelOwnerSession() : std::nullopt;
    }
    std::optional<QString> visibleFilePath() override {
      return answers->visibleFilePath ? answers->visibleFilePath() : std::nullopt;
    }
    bool editorContext(const QString& id,
                       std::function<void(std::optional<QString>)> done) override {
      if (!answers->editorContext) return false;
      answers->editorContext(id, std::move(done));
      return true;
    }
    std::optional<QString> chooseFolder() override {
      return answers->chooseFolder ? answers->chooseFolder() : std::nullopt;
    }
    QString indexText(const QString& folder) override {
      return answers->indexText ? answers->indexText(folder) : QString();
    }
    std::optional<QString> stableContext(const QString& folder) override {
      return answers->stableContext ? answers->stableContext(folder) : std::nullopt;
    }
    std::shared_ptr<FakeWebChatNeighbours> answers;
  };
};
