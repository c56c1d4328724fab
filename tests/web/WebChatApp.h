#pragma once

// The app around a web chat page, as far as the web chat bridge sees it: what it adopted and
// bound, with the session, folder and voice state a test sets.
#include "FakeWebChatNeighbours.h"
#include "web/WebChatBridge.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QThread>

struct ChatApp {
  bool webTab = false;
  std::optional<QString> current;
  std::optional<QString> chosenFolder;
  std::function<void()> whilePicking;  // runs while the folder dialog is open
  QStringList adopted, bound, steps;
  bool experts = false, signedIn = true;
  std::optional<QString> panelOwner, panelFile;
  std::function<void(std::optional<QString>)> editorDone;
  // Voice.
  bool idle = true;
  std::function<void(const QString&)> transcripts = [this](const QString& t) {
    steps << "chat:" + t;
  };
  std::function<void(const QString&)> errors;
  Qt::HANDLE indexThread = nullptr;

  // The microphone on this app's voice state.
  struct Microphone : WebChatVoice {
    explicit Microphone(ChatApp& app) : app(app) {}
    bool isIdle() override { return app.idle; }
    void start() override {
      app.idle = false;
      app.steps << "record";
    }
    void stop() override { app.steps << "stop"; }
    void cancel() override {
      app.idle = true;
      app.steps << "cancel";
    }
    void clearError() override {}
    Restore takeTranscripts(std::function<void(const QString&)> receiver) override {
      auto earlier = app.transcripts;
      app.transcripts = std::move(receiver);
      return [this, earlier] { app.transcripts = earlier; };
    }
    Restore watchErrors(std::function<void(const QString&)> watcher) override {
      app.errors = std::move(watcher);
      return [this] { app.errors = nullptr; };
    }
    ChatApp& app;
  };

  WebChatEnvironment environment() {
    WebChatEnvironment env;
    FakeWebChatNeighbours neighbours;
    neighbours.sessionHasWebView = [this](const QString&) { return webTab; };
    neighbours.applyBrowserHeaders = [](QNetworkRequest& request, const QString&) {
      request.setRawHeader("X-Session-Browser-Ready", "0");
      request.setRawHeader("X-Session-Browser-Hintable", "1");
    };
    neighbours.capabilityReport = [](const QStringList& caps, const QString& sessionId) {
      QJsonArray report = QJsonArray::fromStringList(caps);
      if (!sessionId.isEmpty()) report.append(QJsonObject{{"side_panel", sessionId}});
      return report;
    };
    neighbours.adoptSession = [this](const QString& sessionId,
                                     const std::optional<QString>& bound) {
      adopted << sessionId + ":" + bound.value_or("-");
      current = sessionId;
      return bound;
    };
    neighbours.indexText = [this](const QString& folder) {
      indexThread = QThread::currentThreadId();
      return "index of " + folder;
    };
    neighbours.stableContext = [](const QString& folder) -> std::optional<QString> {
      if (folder.endsWith("mem")) return QString("memory");
      return std::nullopt;
    };
    neighbours.showingExperts = [this] { return experts; };
    neighbours.isAuthenticated = [this] { return signedIn; };
    neighbours.closeProjectsAndExperts = [this] { steps << "close-experts"; };
    neighbours.chooseFolder = [this] {
      if (whilePicking) whilePicking();
      return chosenFolder;
    };
    neighbours.bindBrowser = [this](const QString& session, const QString& label, int seconds) {
      bound << session + "/" + label + "/" + QString::number(seconds);
    };
    neighbours.currentSessionId = [this] { return current; };
    neighbours.panelOwnerSession = [this] { return panelOwner; };
    neighbours.visibleFilePath = [this] { return panelFile; };
    neighbours.editorContext = [this](const QString&,
                                      std::function<void(std::optional<QString>)> done) {
      editorDone = std::move(done);
    };
    env.logTag = "WebChat";
    env.voice = std::make_shared<Microphone>(*this);
    env.neighbours = FakeWebChatNeighbours::make(std::move(neighbours));
    return env;
  }
};
