#pragma once

#include "chat/sessions/ArtifactItem.h"
#include "core/ObservableField.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;
struct ServiceResponse;

// The outputs of the current chat session, fetched from the service and held in memory only.
// The chat panel says which session is current (load) and when to refresh it (fetch); the
// outputs card shows the list. At most one request runs; a newer one cancels it. A reply is
// applied only for the session it was requested for, and only while that session is still
// the current one. Main thread.
class ArtifactService : public QObject {
  Q_OBJECT

 public:
  // The outputs the service is asked for.
  static constexpr int fetchLimit = 50;

  ArtifactService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                  QObject* parent = nullptr);

  // The app's service; fails loudly before the app made it.
  static ArtifactService& shared();

  // The outputs of the loaded session (or of the one being loaded), in the reply's order.
  VELTO_OBSERVABLE(ArtifactItems, items, setItems, {})
  // True from the moment a request is sent until its reply has been handled.
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)

 public:
  // The session whose list a successful reply last stored; none again after a switch.
  const std::optional<QString>& loadedSessionId() const { return loadedSessionId_; }

  // Makes `sessionId` the current session: nothing when it is the loaded one (or both are
  // none); otherwise cancels the request in flight, empties the list and, for a session, asks
  // for its list.
  void load(const std::optional<QString>& sessionId);
  // Asks for the list of `sessionId` unless, without `force`, it is loaded and not empty.
  // `completion` runs once the call is settled (at once when nothing is sent).
  void fetch(const QString& sessionId, bool force, std::function<void()> completion = {});

 private:
  void finish(quint64 generation, const QString& sessionId, const ServiceResponse& response);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  std::optional<QString> loadedSessionId_;
  // The session last given to load: replies of any other are dropped.
  std::optional<QString> currentSessionId_;
  QPointer<QNetworkReply> task_;
  // Advanced by every request and cancellation; a reply of an older one is not applied.
  quint64 generation_ = 0;
};
