#pragma once

#include "api/ServiceResponse.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/accesskeys/CliKeyRecords.h"
#include "state/TenantResettable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>
#include <variant>

class ConfigManager;
class QNetworkAccessManager;
class ServerlessAPIClient;
class ServiceEndpoint;

// The state of the key list.
struct CliKeyLoad {
  enum class Kind { idle, loading, loaded, failed };
  Kind kind = Kind::idle;
  QString message;  // the failure text

  bool operator==(const CliKeyLoad&) const = default;
};

// The user's personal access keys for command-line AI tools: the published list, the scope
// catalogue it brought, and the six operations on the service's key endpoints. One per
// process, on the main thread; the tab, its sheets and the settings page observe it.
//
// The published state belongs to one account: the signed-in user and the tenant, not the token,
// so a token refresh neither resets it nor drops a reply. A reply that arrives for another
// account is dropped, and its marks (busy key, creating, loading list) go with that account's
// state.
class CliKeyService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Completion = std::function<void(bool ok)>;
  using CreatedHandler = std::function<void(const CliKeyPlaintext&)>;
  static constexpr int requestTimeoutMs = 20'000;

  // Requests go to `endpoint` with its common headers through `session`; `client` gives the
  // cached token that decides whether keys can be managed, `config` the tenant and the owner.
  CliKeyService(ServiceEndpoint& endpoint, const ServerlessAPIClient& client,
                QNetworkAccessManager& session, const ConfigManager& config,
                QObject* parent = nullptr);

  VELTO_OBSERVABLE(CliKeyLoad, load, setLoad, {})
  VELTO_OBSERVABLE(QList<CliAccessKey>, keys, setKeys, {})
  VELTO_OBSERVABLE(QList<CliAccessKey>, revokedKeys, setRevokedKeys, {})
  VELTO_OBSERVABLE(int, revokedTotal, setRevokedTotal, 0)
  VELTO_OBSERVABLE(bool, listMaybeIncomplete, setListMaybeIncomplete, false)
  VELTO_OBSERVABLE(QString, listedTenant, setListedTenant, {})
  // A key created from the tab, waiting to be shown once; the reveal sheet clears it.
  VELTO_OBSERVABLE(std::optional<CliKeyPlaintext>, created, setCreated, std::nullopt)
  VELTO_OBSERVABLE(QSet<qint64>, busyIds, setBusyIds, {})
  // The text of the last refused or failed change; the views clear it.
  VELTO_OBSERVABLE(std::optional<QString>, actionError, setActionError, std::nullopt)
  VELTO_OBSERVABLE(bool, isCreating, setIsCreating, false)
  // What the service offers to choose from; kept across account changes.
  VELTO_OBSERVABLE(CliKeyCatalogue, catalogue, setCatalogue, {})

 public:
  void loadKeys();
  // With `onCreated` the new key goes there and `created` is left alone.
  void createKey(const QString& label, const CliScopeSet& scopes, CreatedHandler onCreated,
                 Completion completion);
  void updateScopes(const CliAccessKey& key, const CliScopeSet& scopes, Completion completion);
  void rename(const CliAccessKey& key, const QString& label, Completion completion);
  void revoke(const CliAccessKey& key, Completion completion = {});
  void renew(const CliAccessKey& key, Completion completion = {});
  // Empties the published state for the account signed in now; the catalogue stays.
  void resetForAccountChange();
  void resetForTenantChange() override { resetForAccountChange(); }

  // Why keys cannot be managed with this token and tenant, or none.
  static std::optional<QString> keyManagementBlocker(const std::optional<QString>& token,
                                                     const std::optional<QString>& tenantCode);
  std::optional<QString> currentBlocker() const;
  // Whether a list made for `listed` must not be shown under `current`.
  static bool listedTenantDiffers(const QString& listed, const std::optional<QString>& current);
  std::optional<QString> currentTenantCode() const;
  static QString renewRefusalText(const CliKeyStatus& status);

  // The reply envelope: the "data" object of a success, or the failure text.
  using Envelope = std::variant<QJsonObject, QString>;
  static Envelope parseEnvelope(const ServiceResponse& response);

 private:
  using Delivery = std::function<void(const Envelope&)>;
  // Sends one request; `deliver` runs only while the reply still belongs to this account,
  // `dropped` when it does not.
  void send(const QByteArray& method, const QString& path, const std::optional<QJsonObject>& body,
            Delivery deliver, std::function<void()> dropped);
  std::optional<QNetworkRequest> requestFor(const QString& path) const;
  QString badAddressText() const;
  // Resets when the signed-in user or tenant changed since the state was published.
  void checkIdentity();
  void changeKey(const CliAccessKey& key, const QByteArray& method, const QString& path,
                 const std::optional<QJsonObject>& body, std::function<QString()> successLog,
                 Completion completion);
  void markBusy(qint64 id, bool busy);

  ServiceEndpoint& endpoint_;
  const ServerlessAPIClient& client_;
  QNetworkAccessManager& session_;
  const ConfigManager& config_;
  OwnerStamp identity_;
  int settingsGeneration_ = 0;
  int listRequestGeneration_ = 0;
};
