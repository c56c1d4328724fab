#pragma once

#include "EngineTestBed.h"
#include "FakeTaskRunnerNeighbours.h"

#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/TaskPollingService.h"
#include "core/KeychainManager.h"
#include "platform/ScreenCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

// A capture that writes a small real PNG where it is asked to, or fails, as the test says.
class FakeScreenCapture : public ScreenCapture {
 public:
  ScreenCaptureResult captureToFile(const QString& path) override {
    paths.append(path);
    if (!succeed)
      return {.success = false,
              .path = std::nullopt,
              .sizeText = std::nullopt,
              .failure = QStringLiteral("no display")};
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !image.save(&file, "PNG"))
      return {.success = false,
              .path = std::nullopt,
              .sizeText = std::nullopt,
              .failure = QStringLiteral("write")};
    return {.success = true, .path = path, .sizeText = sizeText, .failure = {}};
  }

  bool succeed = true;
  std::optional<QString> sizeText = QStringLiteral("1920x1080");
  QStringList paths;
};

// How the owner changes under running and queued tasks, each as the app's state does it.
enum class OwnerChange {
  // Sign-out (the owner voided, the runner stopped, the identity cleared), then another user
  // signs in with "token-B" and the runner starts again.
  signOutAndIn,
  // Another user's credentials ("on_other", "token-B") replace the identity while the runner
  // keeps running: only the owner stamps stand in the way.
  newUser,
  // A team switch: the owner voided, the runner stopped, the tenant changed, the runner
  // started again; the token stays.
  tenantSwitch,
};

// A task runner beside the engine of EngineTestBed, signed in as "on_me": the rig's client and
// configuration, the manual clock with delayed steps, a capture of its own, the engine's
// registry of scheduled-task folders, and the debug log and screenshots in the rig's temporary
// folder. Bubbles are recorded.
class TaskRunnerTestBed : public EngineTestBed {
 protected:
  struct Bubble {
    QString text;
    BubbleColor color;
    double seconds;
    friend bool operator==(const Bubble&, const Bubble&) = default;
  };

  static inline const QString me = QStringLiteral("on_me");
  static inline const QString eventsPath = QStringLiteral("/api/native/chat/events");

  void changeOwner(OwnerChange change) {
    switch (change) {
      case OwnerChange::signOutAndIn:
        config->advanceOwner();
        runner->stop();
        client->setCachedToken(std::nullopt);
        keychain.remove(KeychainManager::deviceTokenKey);
        config->clearIdentity();
        signIn(QStringLiteral("token-B"), QStringLiteral("on_other"));
        runner->start();
        return;
      case OwnerChange::newUser:
        signIn(QStringLiteral("token-B"), QStringLiteral("on_other"));
        return;
      case OwnerChange::tenantSwitch:
        config->advanceOwner();
        runner->stop();
        config->setTenantCode(QStringLiteral("tenant-b"));
        runner->start();
        return;
    }
  }

  void signIn(const QString& token, const QString& unionId) {
    keychain.save(token, KeychainManager::deviceTokenKey);
    client->reloadTokenAndReplay();
    config->setUserUnionId(unionId);
  }

  void SetUp() override {
    EngineTestBed::SetUp();
    signIn(QStringLiteral("token-1"), me);
    runner = makeRunner();
  }

  std::unique_ptr<TaskPollingService> makeRunner() {
    auto made = std::make_unique<TaskPollingService>(TaskRunnerEnvironment{
        .client = *client,
        .config = *config,
        .settings = *settings,
        .clock = clock,
        .screenCapture = capture,
        .folders = folders,
        .schedule = steps.scheduler(),
        .logFolder = logFolder(),
        .temporaryFolder = temporaryFolder(),
    });
    FakeTaskRunnerNeighbours::of(*made).showBubble = [this](const QString& text, BubbleColor color,
                                                            double seconds) {
      bubbles.append({text, color, seconds});
    };
    return made;
  }

  QString logFolder() const { return folder.filePath(QStringLiteral("logs")); }
  QString temporaryFolder() const { return folder.filePath(QStringLiteral("tmp")); }
  QString debugLogText() const {
    QFile file(QDir(logFolder()).filePath(QStringLiteral("task_poll_debug.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // Feishu proxy calls answer {"code": 0} with a message id; `failing` actions answer code 1.
  void answerFeishu(const QStringList& failing = {}) {
    fake.onAction(QStringLiteral("feishu_proxy"), [failing](const RecordedRequest& request) {
      const QString action = request.json().value(QStringLiteral("action")).toString();
      if (failing.contains(action)) return FakeReply::failure(1, QStringLiteral("no"));
      return FakeReply::envelope(QJsonObject{{"message_id", "om_placeholder"}});
    });
  }

  // The Feishu proxy calls of `action`, as {"action", "params"} bodies.
  QList<QJsonObject> feishuCalls(const QString& action) const {
    QList<QJsonObject> params;
    for (const RecordedRequest& request : fake.requestsFor(QStringLiteral("feishu_proxy")))
      if (request.json().value(QStringLiteral("action")).toString() == action)
        params.append(request.json().value(QStringLiteral("params")).toObject());
    return params;
  }

  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) matching.append(request);
    return matching;
  }

  // The "result" objects of the pushed-task reports.
  QList<QJsonObject> taskResults() const {
    QList<QJsonObject> results;
    for (const RecordedRequest& request : fake.requestsFor(QStringLiteral("task_result")))
      results.append(request.json().value(QStringLiteral("result")).toObject());
    return results;
  }

  bool waitForRequestsTo(const QString& path, qsizetype count = 1) {
    return waitUntil([&] { return requestsTo(path).size() >= count; });
  }

  // The content of the last message of a task stream's body.
  static QString lastPrompt(const RecordedRequest& request) {
    return request.json()
        .value(QStringLiteral("messages"))
        .toArray()
        .last()
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
  }

  static QByteArray eventLine(const QJsonObject& event) {
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
  }

  FakeScreenCapture capture;
  // One registry for the runner and the engine, as in the app.
  ScheduledTaskFolders& folders = taskFolders;
  QList<Bubble> bubbles;
  std::unique_ptr<TaskPollingService> runner;
};
