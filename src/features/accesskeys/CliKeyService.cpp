#include "features/accesskeys/CliKeyService.h"

#include "api/ServerlessAPIClient.h"
#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/TrimSpacesAndTabs.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

const QString kLogTag = QStringLiteral("CliKey");
const QString kKeysPath = QStringLiteral("/api/cli/keys");

QString keyPath(qint64 id, const QString& tail = {}) {
  return kKeysPath + QLatin1Char('/') + QString::number(id) + tail;
}

QStringList sortedIds(const CliScopeSet& scopes) {
  QStringList ids(scopes.begin(), scopes.end());
  ids.sort();
  return ids;
}

void logInfo(const QString& message) {
  AppLogger::shared().log(kLogTag, message);
}

}  // namespace

CliKeyService::CliKeyService(ServiceEndpoint& endpoint, const ServerlessAPIClient& client,
                             QNetworkAccessManager& session, const ConfigManager& config,
                             QObject* parent)
    : QObject(parent),
      endpoint_(endpoint),
      client_(client),
      session_(session),
      config_(config),
      identity_(config.ownerStamp()) {}

std::optional<QString> CliKeyService::keyManagementBlocker(
    const std::optional<QString>& token, const std::optional<QString>& tenantCode) {
  if (!token || token->isEmpty()) return QStringLiteral("请先登录后再管理密钥");
  if (!tenantCode || trimmedSpacesAndTabs(*tenantCode).isEmpty())
    return QStringLiteral("当前没有租户上下文，请先在左下角切换到一个租户");
  return std::nullopt;
}

std::optional<QString> CliKeyService::currentBlocker() const {
  return keyManagementBlocker(client_.cachedToken(), config_.tenantCode());
}

bool CliKeyService::listedTenantDiffers(const QString& listed,
                                        const std::optional<QString>& current) {
  const QString a = trimmedSpacesAndTabs(listed);
  const QString b = trimmedSpacesAndTabs(current.value_or(QString()));
  return !a.isEmpty() && !b.isEmpty() && a != b;
}

std::optional<QString> CliKeyService::currentTenantCode() const {
  return config_.tenantCode();
}

QString CliKeyService::renewRefusalText(const CliKeyStatus& status) {
  using Kind = CliKeyStatus::Kind;
  switch (status.kind) {
    case Kind::active:
      return QStringLiteral("这枚密钥现在是正常的，不需要重新启用");
    case Kind::revoked:
      return QStringLiteral("已撤销的密钥不能重新启用（撤销是永久终态），请生成一枚新的");
    case Kind::expired:
    case Kind::idleDisabled:
    case Kind::unknown:
      break;
  }
  const QString name = status.kind == Kind::expired        ? QStringLiteral("已过期")
                       : status.kind == Kind::idleDisabled ? QStringLiteral("闲置停用")
                                                           : status.raw;
  return QStringLiteral("这枚密钥当前状态是「") + name + QStringLiteral("」，服务端没有开放重新启用");
}

CliKeyService::Envelope CliKeyService::parseEnvelope(const ServiceResponse& response) {
  if (response.transportError)
    return QStringLiteral("网络请求失败：") + *response.transportError;
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply)
    return QStringLiteral("服务端返回了读不懂的内容（HTTP ") + QString::number(response.status) +
           QStringLiteral("）");
  const std::optional<qint64> code = JsonRead::integer(*reply, QStringLiteral("code"));
  if (code == 0)
    return JsonRead::object(*reply, QStringLiteral("data")).value_or(QJsonObject());
  const QString msg = trimmedSpacesAndTabs(JsonRead::stringOr(*reply, QStringLiteral("msg")));
  if (!msg.isEmpty()) return msg;
  return QStringLiteral("服务端拒绝了这次请求（code=") + QString::number(code.value_or(-1)) +
         QStringLiteral("，HTTP ") + QString::number(response.status) + QStringLiteral("）");
}

void CliKeyService::resetForAccountChange() {
  VELTO_EXPECT_MAIN_THREAD();
  identity_ = config_.ownerStamp();
  ++settingsGeneration_;
  setLoad({});
  setKeys({});
  setRevokedKeys({});
  setRevokedTotal(0);
  setListMaybeIncomplete(false);
  setListedTenant({});
  setCreated(std::nullopt);
  setBusyIds({});
  setActionError(std::nullopt);
  setIsCreating(false);
}

void CliKeyService::checkIdentity() {
  if (!config_.ownsWork(identity_)) resetForAccountChange();
}

QString CliKeyService::badAddressText() const {
  return QStringLiteral("接口地址不对：") + endpoint_.apiBaseURL();
}

std::optional<QNetworkRequest> CliKeyService::requestFor(const QString& path) const {
  const std::optional<QUrl> url = endpoint_.restURL(path);
  if (!url) return std::nullopt;
  QNetworkRequest request = endpoint_.requestWithCommonHeaders(*url);
  request.setTransferTimeout(requestTimeoutMs);
  return request;
}

void CliKeyService::send(const QByteArray& method, const QString& path,
                         const std::optional<QJsonObject>& body, Delivery deliver,
                         std::function<void()> dropped) {
  QNetworkRequest request = *requestFor(path);
  const int generation = settingsGeneration_;
  const OwnerStamp stamp = config_.ownerStamp();
  auto completion = guarded(this, [this, generation, stamp, deliver = std::move(deliver),
                                   dropped = std::move(dropped)](const ServiceResponse& response) {
    const Envelope envelope = parseEnvelope(response);
    if (settingsGeneration_ == generation && config_.ownsWork(stamp)) {
      deliver(envelope);
      return;
    }
    // Another account's reply. While no reset ran since it was sent, its busy key, creating
    // flag or loading list are still up: they go with the rest of that account's state.
    if (settingsGeneration_ == generation) resetForAccountChange();
    if (dropped) dropped();
  });
  if (method == "GET") {
    ServiceRequest::get(session_, request, std::chrono::milliseconds(requestTimeoutMs),
                        std::move(completion));
    return;
  }
  if (method == "POST") {
    ServiceRequest::postJSON(session_, request, body.value_or(QJsonObject()),
                             std::chrono::milliseconds(requestTimeoutMs), std::move(completion));
    return;
  }
  QNetworkReply* reply = nullptr;
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    reply = session_.sendCustomRequest(request, method,
                                       QJsonDocument(*body).toJson(QJsonDocument::Compact));
  } else {
    reply = session_.sendCustomRequest(request, method);
  }
  ServiceRequest::whenFinished(reply, std::move(completion));
}

void CliKeyService::loadKeys() {
  VELTO_EXPECT_MAIN_THREAD();
  checkIdentity();
  const int listGeneration = ++listRequestGeneration_;
  if (const auto blocker = currentBlocker()) {
    setLoad({CliKeyLoad::Kind::failed, *blocker});
    return;
  }
  if (!requestFor(kKeysPath)) {
    setLoad({CliKeyLoad::Kind::failed, badAddressText()});
    return;
  }
  setLoad({CliKeyLoad::Kind::loading, {}});
  send(
      "GET", kKeysPath, std::nullopt,
      [this, listGeneration](const Envelope& envelope) {
        if (listRequestGeneration_ != listGeneration) return;
        if (const auto* failure = std::get_if<QString>(&envelope)) {
          setLoad({CliKeyLoad::Kind::failed, *failure});
          return;
        }
        const QJsonObject& data = std::get<QJsonObject>(envelope);
        CliKeyCatalogue next = catalogue();
        QList<CliKeyScope> scopes;
        for (const QJsonValue& entry : data.value(QStringLiteral("scopeCatalog")).toArray())
          if (auto scope = CliKeyScope::decode(entry.toObject())) scopes.append(*scope);
        if (!scopes.isEmpty()) {
          next.scopes = scopes;
          next.isFallback = false;
        }
        next.presets.clear();
        for (const QJsonValue& entry : data.value(QStringLiteral("scopePresets")).toArray())
          if (auto preset = CliKeyScopePreset::decode(entry.toObject()))
            next.presets.append(*preset);
        next.grid = CliKeyScopeGrid::decode(data.value(QStringLiteral("scopeGrid")));
        setCatalogue(next);

        const QList<CliAccessKey> live = CliAccessKey::decodeList(data.value(QStringLiteral("list")));
        const QList<CliAccessKey> revoked =
            CliAccessKey::decodeList(data.value(QStringLiteral("revoked")));
        const qint64 total =
            JsonRead::integer(data, QStringLiteral("revokedTotal")).value_or(revoked.size());
        setKeys(live);
        setRevokedKeys(revoked);
        setRevokedTotal(int(std::max<qint64>(total, revoked.size())));
        setListMaybeIncomplete(JsonRead::boolean(data, QStringLiteral("partial")).value_or(false));
        setListedTenant(JsonRead::stringOr(data, QStringLiteral("tenantCode")));
        setLoad({CliKeyLoad::Kind::loaded, {}});
        logInfo(QStringLiteral("列表已刷新 tenant=") + listedTenant() + QStringLiteral(" live=") +
                QString::number(keys().size()) + QStringLiteral(" revoked=") +
                QString::number(revokedKeys().size()) + QLatin1Char('/') +
                QString::number(revokedTotal()) + QStringLiteral(" partial=") +
                (listMaybeIncomplete() ? QStringLiteral("true") : QStringLiteral("false")));
      },
      {});
}

void CliKeyService::createKey(const QString& label, const CliScopeSet& scopes,
                              CreatedHandler onCreated, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto finish = [completion](bool ok) {
    if (completion) completion(ok);
  };
  checkIdentity();
  if (isCreating()) return finish(false);
  const QString trimmed = label.trimmed();
  if (trimmed.isEmpty()) {
    setActionError(QStringLiteral("请填写备注名（用于日后辨认这枚密钥）"));
    return finish(false);
  }
  if (scopes.isEmpty()) {
    setActionError(QStringLiteral("至少勾选一项权限"));
    return finish(false);
  }
  if (!requestFor(kKeysPath)) {
    setActionError(badAddressText());
    return finish(false);
  }
  setIsCreating(true);
  const QJsonObject body{{QStringLiteral("label"), trimmed},
                         {QStringLiteral("scopes"), QJsonArray::fromStringList(sortedIds(scopes))}};
  send(
      "POST", kKeysPath, body,
      [this, onCreated, finish](const Envelope& envelope) {
        setIsCreating(false);
        if (const auto* failure = std::get_if<QString>(&envelope)) {
          setActionError(*failure);
          return finish(false);
        }
        const QJsonObject& data = std::get<QJsonObject>(envelope);
        const QString keyText = JsonRead::stringOr(data, QStringLiteral("key"));
        const std::optional<CliAccessKey> row = CliAccessKey::decode(data);
        if (keyText.isEmpty() || !row) {
          setActionError(QStringLiteral("服务端返回的生成结果不完整，这枚密钥可能已经创建但拿不到明文，"
                                        "请刷新列表确认后撤销重来"));
          loadKeys();
          return finish(false);
        }
        const CliKeyPlaintext plaintext{keyText, *row};
        if (onCreated)
          onCreated(plaintext);
        else
          setCreated(plaintext);
        logInfo(QStringLiteral("已生成 prefix=") + row->keyPrefix + QStringLiteral(" scopes=") +
                row->scopes.join(QLatin1Char(',')));
        loadKeys();
        finish(true);
      },
      [finish] { finish(false); });
}

void CliKeyService::markBusy(qint64 id, bool busy) {
  QSet<qint64> ids = busyIds();
  if (busy)
    ids.insert(id);
  else
    ids.remove(id);
  setBusyIds(ids);
}

void CliKeyService::changeKey(const CliAccessKey& key, const QByteArray& method,
                              const QString& path, const std::optional<QJsonObject>& body,
                              std::function<QString()> successLog, Completion completion) {
  const auto finish = [completion](bool ok) {
    if (completion) completion(ok);
  };
  if (!requestFor(path)) {
    setActionError(badAddressText());
    return finish(false);
  }
  if (busyIds().contains(key.id)) return finish(false);
  markBusy(key.id, true);
  const qint64 id = key.id;
  send(
      method, path, body,
      [this, id, successLog, finish](const Envelope& envelope) {
        markBusy(id, false);
        if (const auto* failure = std::get_if<QString>(&envelope)) {
          setActionError(*failure);
          return finish(false);
        }
        logInfo(successLog());
        loadKeys();
        finish(true);
      },
      [finish] { finish(false); });
}

void CliKeyService::updateScopes(const CliAccessKey& key, const CliScopeSet& scopes,
                                 Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  checkIdentity();
  const QStringList after = sortedIds(scopes);
  QStringList before = key.scopes;
  before.sort();
  const QString prefix = key.keyPrefix;
  changeKey(
      key, "PATCH", keyPath(key.id, QStringLiteral("/scopes")),
      QJsonObject{{QStringLiteral("scopes"), QJsonArray::fromStringList(after)}},
      [prefix, before, after] {
        return QStringLiteral("权限已改 prefix=") + prefix + QStringLiteral(" before=") +
               before.join(QLatin1Char('|')) + QStringLiteral(" after=") +
               after.join(QLatin1Char('|'));
      },
      std::move(completion));
}

void CliKeyService::rename(const CliAccessKey& key, const QString& label, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  checkIdentity();
  if (const auto refusal = validateKeyLabel(label)) {
    setActionError(*refusal);
    if (completion) completion(false);
    return;
  }
  const QString trimmed = label.trimmed();
  const QString prefix = key.keyPrefix;
  const qsizetype length = trimmed.toUcs4().size();
  changeKey(
      key, "PATCH", keyPath(key.id, QStringLiteral("/label")),
      QJsonObject{{QStringLiteral("label"), trimmed}},
      [prefix, length] {
        return QStringLiteral("备注名已改 prefix=") + prefix + QStringLiteral(" len=") +
               QString::number(length);
      },
      std::move(completion));
}

void CliKeyService::revoke(const CliAccessKey& key, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  checkIdentity();
  const QString prefix = key.keyPrefix;
  changeKey(
      key, "DELETE", keyPath(key.id), std::nullopt,
      [prefix] { return QStringLiteral("已撤销 prefix=") + prefix; }, std::move(completion));
}

void CliKeyService::renew(const CliAccessKey& key, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  checkIdentity();
  if (!key.renewable && !key.expiringSoon) {
    setActionError(renewRefusalText(key.status));
    if (completion) completion(false);
    return;
  }
  const QString prefix = key.keyPrefix;
  changeKey(
      key, "POST", keyPath(key.id, QStringLiteral("/renew")), QJsonObject(),
      [prefix] { return QStringLiteral("已重新启用 prefix=") + prefix; }, std::move(completion));
}
