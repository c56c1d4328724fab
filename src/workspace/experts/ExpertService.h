#pragma once

#include "chat/sessions/Conversation.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "workspace/experts/Expert.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class ConfigManager;
class ConversationService;
class QNetworkAccessManager;
class ServiceEndpoint;
class SessionFolderRegistry;

// The tenant's experts as the sidebar, the chat panel and the experts centre show them, and
// one expert's sessions. Main thread only. Answers asked for before a tenant reset are dropped:
// the reset's empty list must not be refilled with the previous tenant's experts.
class ExpertService : public QObject {
  Q_OBJECT
  Q_PROPERTY(Experts experts READ experts NOTIFY expertsChanged)

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using SessionsCompletion = std::function<void(const std::optional<Conversations>&)>;
  static constexpr std::chrono::milliseconds retryDelay{500};
  // An activation this soon after the last load starts none.
  static constexpr std::chrono::seconds activationQuietTime{5};

  // Without `schedule`, retries wait on the main thread's timers.
  ExpertService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                DelayScheduler schedule = {}, QObject* parent = nullptr);

  // Every successful load replaces the list, even when it compares equal (icons and questions
  // take no part in an expert's equality).
  const Experts& experts() const { return experts_; }
  void setExperts(const Experts& experts);
  std::optional<Expert> expert(const QString& expertId) const;

  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  // Raised by every tenant reset; views reload what they show for the tenant.
  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)
  // Raised by every successful load; views check that their expert is still listed.
  VELTO_OBSERVABLE(int, loadedGeneration, setLoadedGeneration, 0)
  // Whether the last load ended without a list, its retries spent.
  VELTO_OBSERVABLE(bool, lastLoadFailed, setLastLoadFailed, false)

 public:
  // Rows of an expert's sessions are read and cached as the conversation list's (none: the
  // session fetch answers nothing).
  void setSessionStore(ConversationService* conversations, SessionFolderRegistry* folders);
  // The signed-in owner whose stamp every list request takes (none: only tenant resets count).
  void setOwner(const ConfigManager* config) { config_ = config; }

  // GET /api/native/experts; after a failure tries again `retries` more times, 0.5 s apart.
  void loadExperts(int retries);
  // A tenant switch: the list is emptied and replies asked for before are dropped.
  void resetForTenantSwitch();
  // GET /api/native/experts/<id>/sessions; the completion runs once, on the main thread, with
  // the sessions in the answer's order (also cached as the expert's list) or nothing.
  void fetchSessions(const QString& expertId, SessionsCompletion done);
  // The application became active: a load unless one started in the last 5 seconds.
  void handleActivation(const QDateTime& now = QDateTime::currentDateTimeUtc());
  const std::optional<QDateTime>& lastLoadAt() const { return lastLoadAt_; }

 Q_SIGNALS:
  void expertsChanged();

 private:
  // The owner a list request starts under: the signed-in owner and the tenant reset.
  struct Asked {
    OwnerStamp owner;
    int generation = 0;
  };
  Asked askedNow() const;
  bool stillOwns(const Asked& asked) const;

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  DelayScheduler schedule_;
  Experts experts_;
  std::optional<QDateTime> lastLoadAt_;
  ConversationService* conversations_ = nullptr;
  SessionFolderRegistry* folders_ = nullptr;
  const ConfigManager* config_ = nullptr;
};
