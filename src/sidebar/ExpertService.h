#pragma once

#include "core/ObservableField.h"
#include "sidebar/Expert.h"

#include <QObject>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class ServiceEndpoint;

// The tenant's experts as the sidebar and the experts list show them: loaded on request,
// retried a few times after a failure, and dropped when the tenant changed meanwhile. Main
// thread only. It stands here until the experts centre brings its own service.
class ExpertService : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static constexpr std::chrono::milliseconds retryDelay{500};

  // Without `schedule`, retries wait on the main thread's timers.
  ExpertService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                DelayScheduler schedule = {}, QObject* parent = nullptr);

  VELTO_OBSERVABLE(Experts, experts, setExperts, {})
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)

 public:
  // GET /api/native/experts; after a failure tries again `retries` more times.
  void loadExperts(int retries);
  // A tenant switch: the list is emptied and replies asked for before are dropped.
  void resetForTenantChange();

 private:
  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  DelayScheduler schedule_;
  quint64 generation_ = 0;
};
