#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class CloudPCConsent;
class QJsonObject;
class QNetworkAccessManager;
class QUrl;
class ServiceEndpoint;
class WebSocketChatService;
struct ServiceResponse;

// Reopening the cloud PC of the shown session: asks the service whether the machine still
// runs, shows its live view in the side panel when it does, and asks the agent to start it
// again when it does not. One request at a time; an answer for a session that is no longer
// shown is dropped. Main thread.
class CloudPCResume : public QObject {
  Q_OBJECT

 public:
  // A side-panel tab that made room for the live view.
  struct EvictedTab {
    QString id;
    QString kind;
  };
  // What the side panel offers; unset hooks count as a side panel that is switched off.
  struct SidePanel {
    std::function<bool()> enabled = {};
    // Inserts or refreshes the session's live-view tab and makes it active; returns the tabs
    // evicted to make room.
    std::function<QList<EvictedTab>(const QString& sessionId, const QString& key,
                                    const QString& url, const QString& title)>
        openTab = {};
    std::function<void()> syncWebViewPool = {};
  };
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    WebSocketChatService& engine;
    AppState& state;
    CloudPCConsent& consent;
    SidePanel sidePanel = {};
  };

  static constexpr int tabLimit = 8;
  static constexpr char path[] = "/api/native/cloud_pc/resume";
  static constexpr char viewPathPrefix[] = "/api/native/cloud_pc/v/";

  explicit CloudPCResume(Environment environment, QObject* parent = nullptr);

  bool resuming() const { return resuming_; }
  // Starts the request; does nothing while one runs, while a turn runs or with no session.
  void resume();

  // A live-view page of the service: the API base URL's scheme, host and port, and a path
  // under the cloud-PC view pages.
  static bool isCloudPCView(const QUrl& url, const QString& apiBaseURL);

 Q_SIGNALS:
  void resumingChanged();

 private:
  void apply(const QString& sessionId, const ServiceResponse& response);
  void setResuming(bool resuming);

  Environment env_;
  bool resuming_ = false;
};
