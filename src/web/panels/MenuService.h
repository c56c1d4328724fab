#pragma once

#include "web/panels/H5DraftRequest.h"
#include "web/panels/MenuTree.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class CredentialStore;
class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;
class SettingsStore;

// What the menu service stands on; the app passes its own, a test the fake service's.
struct MenuServiceEnvironment {
  using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using TokenCompletion = std::function<void(const std::optional<QString>&)>;

  ServiceEndpoint& endpoint;  // the API base and the common headers (device token included)
  QNetworkAccessManager& network;
  CredentialStore& credentials;  // holds the platform token as "Velto.kzqToken"
  SettingsStore& settings;       // where an earlier version left the token in the clear
  const Clock& clock;
  std::function<std::optional<QString>()> deviceToken;
  std::function<std::optional<QString>()> tenantCode;
  // The service's "kzq_token" action: a fresh platform token, or none.
  std::function<void(TokenCompletion)> refreshToken;
  // Runs a step later on the main thread (QTimer when unset).
  Schedule schedule;
};

// The business platform's menu tree and its token. The tree is fresh for 300 seconds, during
// which only the token is refreshed; a tenant switch starts over. The token lives only in the
// credential store and appears in logs as its length. Main thread only.
class MenuService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

 public:
  static constexpr const char* kTokenAccount = "Velto.kzqToken";
  static constexpr std::chrono::seconds kFreshFor{300};
  static constexpr std::chrono::seconds kTokenWait{30};

  explicit MenuService(MenuServiceEnvironment environment, QObject* parent = nullptr);
  ~MenuService() override;

  static MenuService& shared();

  const QList<MenuGroup>& groups() const { return groups_; }
  bool isLoading() const { return isLoading_; }
  std::optional<QString> error() const { return error_; }
  std::optional<QString> kzqToken() const { return kzqToken_; }
  void setKzqToken(const std::optional<QString>& token);

  // Fetches unless a fetch runs; on a fresh tree only the token is refreshed.
  void fetchIfNeeded();
  // Starts over for a new tenant: the request in flight is cancelled, the tree and the token
  // are forgotten (in the credential store too), and a fetch follows on the main queue.
  void scheduleFetch();
  // Writes the held token to the credential store; no token changes nothing there.
  void persistKzqToken();
  // Runs `action` with the token as soon as one is held; when none came within `wait`, it runs
  // with none, so that its caller can answer instead of waiting for ever.
  void withKzqToken(std::function<void(const std::optional<QString>&)> action,
                    std::chrono::milliseconds wait = kTokenWait);
  // Hands the draft of a page opened without a token to `saveDraftAndPlace` with the first
  // token held (at once when one is held, even an empty one), then asks for a menu fetch, which
  // is what brings a token. A tenant switch drops the drafts still waiting.
  void saveDraftWhenTokenReady(
      const H5DraftRequest& request,
      std::function<void(const QString& token, const H5DraftRequest&)> saveDraftAndPlace);

 Q_SIGNALS:
  void groupsChanged();
  void isLoadingChanged();
  void errorChanged();
  void kzqTokenChanged();

 private:
  void fetch();
  void cancelFetch();
  void handleReply(int status, const QByteArray& body,
                   const std::optional<QString>& transportError);
  void setIsLoading(bool value);
  void setError(const std::optional<QString>& value);
  void reset();
  void schedule(std::chrono::milliseconds delay, std::function<void()> step);

  MenuServiceEnvironment env_;
  QList<MenuGroup> groups_;
  bool isLoading_ = false;
  std::optional<QString> error_;
  std::optional<QString> kzqToken_;
  qint64 fetchedAtMSecs_;
  QPointer<QNetworkReply> fetchTask_;
  quint64 waitGeneration_ = 0;
  // Advances at each start-over, so that drafts waiting for a token stay with their tenant.
  quint64 tenantGeneration_ = 0;
};
