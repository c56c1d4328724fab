#pragma once

#include "chat/engine/ScheduledTaskOutcome.h"
#include "chat/engine/ScheduledTaskOutcomeTracker.h"
#include "chat/small/SSELineBuffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

// One agent run of the task runner: posts its body to the chat event endpoint, hands every
// event of the reply to the caller's handler and condenses the run into one outcome when the
// stream ends, fails, its deadline passes or its owner cancels it. At the deadline or the
// cancel the request is cut off, and nothing that arrives after the outcome changes anything.
// Of a refused reply's body only the first ChatEngineTimings::streamErrorBodyKeep bytes are
// kept. Main thread; the run deletes itself once it has delivered.
class TaskAgentStream : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using EventHandler = std::function<void(const QJsonObject& event)>;
  using Completion = std::function<void(const ScheduledTaskOutcome& outcome)>;

  struct Environment {
    ServiceEndpoint& endpoint;
    // Direct to the host, past the system's proxy.
    QNetworkAccessManager& session;
    DelayScheduler schedule;
    // An error line of the runner's debug log.
    std::function<void(const QString& message)> logError;
  };

  // "<base>/api/native/chat/events"; none when no valid URL forms.
  static std::optional<QUrl> eventsURL(const ServiceEndpoint& endpoint);

  // Starts a run and gives it, for a later cancel. `endHook` runs when the stream ends without
  // a transport error, before the outcome. Without an events URL the completion gets
  // "服务地址未配置" at once, and there is no run to give.
  static QPointer<TaskAgentStream> start(const Environment& environment, const QJsonObject& body,
                                         EventHandler handler, std::function<void()> endHook,
                                         Completion completion);

  // The text of a cancelled run's failure.
  static QString cancelledText();

  // Cuts the stream off and ends the run at once with the failure cancelledText(), without the
  // end hook and without further events. Nothing once the run has ended; returns whether it
  // was still going.
  bool cancel();

 private:
  TaskAgentStream(const Environment& environment, EventHandler handler,
                  std::function<void()> endHook, Completion completion);

  void send(const QUrl& url, const QJsonObject& body);
  void readResponseHead();
  void readData();
  void finishReply();
  void passDeadline();
  // Delivers the outcome once; later calls do nothing.
  void resolve();

  Environment env_;
  EventHandler handler_;
  std::function<void()> endHook_;
  Completion completion_;
  QPointer<QNetworkReply> reply_;

  SSELineBuffer buffer_;
  ScheduledTaskOutcomeTracker tracker_;
  std::optional<int> httpStatus_;
  std::optional<QString> duplicateKind_;
  QByteArray rejectionBytes_;
  std::optional<QString> transportError_;
  bool ended_ = false;
};
