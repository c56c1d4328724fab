#include "settings/web/SettingsBridgeSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMap>
#include <QUuid>

#include <algorithm>

namespace {

const QString kListFailure = QStringLiteral("列表参数格式不正确");
const QString kStaleIdentity = QStringLiteral("设置身份或页面会话已过期，请重新载入");

const QMap<QString, QStringList>& allowedActions() {
  static const QMap<QString, QStringList> table = {
      {QStringLiteral("general"),
       {"config.refresh", "config.open", "voice.preview", "voice.stop", "feishu.authorize",
        "account.logout", "account.switch", "persona.open"}},
      {QStringLiteral("integrations"), {"browser.store", "browser.restore", "apps.edit"}},
      {QStringLiteral("cliKeys"),
       {"keys.refresh", "keys.create", "keys.scopes", "keys.label", "keys.revoke", "keys.renew",
        "keys.revoked"}},
      {QStringLiteral("schedules"),
       {"schedules.refresh", "schedules.enable", "schedules.pause", "schedules.delete"}},
      {QStringLiteral("diagnostics"),
       {"diagnostics.refresh", "diagnostics.export", "diagnostics.upload", "diagnostics.open",
        "logs.open", "permissions.accessibility", "permissions.screenRecording",
        "permissions.fullDisk"}},
      {QStringLiteral("logs"), {"logs.toggle", "logs.refresh", "logs.clear", "logs.open"}},
      {QStringLiteral("about"), {"update.check", "update.install", "update.openFolder"}},
  };
  return table;
}

}  // namespace

const QStringList& SettingsBridgeSession::sections() {
  static const QStringList names = {"general",     "integrations", "cliKeys", "schedules",
                                    "diagnostics", "logs",         "about"};
  return names;
}

QString SettingsBridgeSession::newId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

SettingsBridgeSession::SettingsBridgeSession() : host_(newId()) {}

bool SettingsBridgeSession::isVersionOne(const QJsonValue& value) {
  // QJsonValue keeps booleans apart from numbers, so true never reads as 1.
  return value.isDouble() && value.toDouble() == 1.0;
}

std::optional<std::pair<QString, QJsonObject>> SettingsBridgeSession::parseMessage(
    const QJsonValue& body) {
  if (!body.isString()) return std::nullopt;
  const QByteArray bytes = body.toString().toUtf8();
  if (bytes.size() > maxBodyBytes) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject envelope = document.object();
  if (envelope.isEmpty() || !isVersionOne(envelope.value(QStringLiteral("v")))) return std::nullopt;
  const QJsonValue type = envelope.value(QStringLiteral("type"));
  if (!type.isString() || !type.toString().startsWith(QStringLiteral("settings.")))
    return std::nullopt;
  const QJsonValue payload = envelope.value(QStringLiteral("payload"));
  if (!payload.isObject() ||
      !isVersionOne(payload.toObject().value(QStringLiteral("schemaVersion"))))
    return std::nullopt;
  return std::make_pair(type.toString(), payload.toObject());
}

SettingsBridgeSession::Checked<QString> SettingsBridgeSession::validateRequest(
    const QString& type, const QJsonObject& payload) {
  const QJsonValue sectionValue = payload.value(QStringLiteral("section"));
  const QString section =
      sectionValue.isString() ? sectionValue.toString() : QStringLiteral("general");
  if (!sections().contains(section)) return SettingsRefusal{QStringLiteral("未知设置分类")};

  const QJsonValue pageValue = payload.value(QStringLiteral("pageSessionId"));
  const bool freshSubscribe = type == QLatin1String("settings.subscribe") &&
                              (!pageValue.isString() || pageValue.toString().isEmpty());
  if (freshSubscribe) {
    page_ = newId();
    seen_.clear();
    order_.clear();
  } else {
    const QJsonValue hostValue = payload.value(QStringLiteral("hostInstanceId"));
    const QJsonValue epochValue = payload.value(QStringLiteral("contextEpoch"));
    const bool matches = !page_.isEmpty() && hostValue.isString() &&
                         hostValue.toString() == host_ && pageValue.isString() &&
                         pageValue.toString() == page_ && epochValue.isString() &&
                         epochValue.toString() == QString::number(epoch_);
    if (!matches) return SettingsRefusal{kStaleIdentity};
  }
  if (type == QLatin1String("settings.close") || type == QLatin1String("settings.suspend"))
    return page_;

  const QJsonValue idValue = payload.value(QStringLiteral("requestId"));
  const qsizetype idBytes = idValue.isString() ? idValue.toString().toUtf8().size() : 0;
  if (idBytes < 1 || idBytes > maxRequestIdBytes)
    return SettingsRefusal{QStringLiteral("缺少有效 requestId")};
  const QString requestId = idValue.toString();
  if (seen_.contains(requestId))
    return SettingsRefusal{QStringLiteral("重复请求已拒绝，请刷新核对操作结果")};
  if (order_.size() >= replayWindow) seen_.remove(order_.takeFirst());
  seen_.insert(requestId);
  order_.append(requestId);
  return page_;
}

QJsonObject SettingsBridgeSession::identityJSON() const {
  return QJsonObject{{QStringLiteral("schemaVersion"), 1},
                     {QStringLiteral("hostInstanceId"), host_},
                     {QStringLiteral("pageSessionId"), page_},
                     {QStringLiteral("contextEpoch"), QString::number(epoch_)}};
}

void SettingsBridgeSession::reset() {
  ++epoch_;
  page_.clear();
  seen_.clear();
  order_.clear();
}

bool SettingsBridgeSession::isAllowedPageURL(const std::optional<QUrl>& pageURL,
                                             const QUrl& baseURL) {
  if (!pageURL) return false;
  if (pageURL->scheme() != QLatin1String("https") || baseURL.scheme() != QLatin1String("https"))
    return false;
  if (pageURL->host().toLower() != baseURL.host().toLower()) return false;
  if (pageURL->port(443) != baseURL.port(443)) return false;
  return pageURL->path() == QLatin1String("/settings");
}

SettingsBridgeSession::Checked<QStringList> SettingsBridgeSession::stringList(
    const QJsonValue& value, qsizetype maxCount) {
  if (!value.isArray()) return SettingsRefusal{kListFailure};
  const QJsonArray array = value.toArray();
  if (array.size() > maxCount) return SettingsRefusal{kListFailure};
  QStringList items;
  for (const QJsonValue& element : array) {
    if (!element.isString()) return SettingsRefusal{kListFailure};
    const qsizetype bytes = element.toString().toUtf8().size();
    if (bytes < 1 || bytes > 256) return SettingsRefusal{kListFailure};
    items.append(element.toString());
  }
  // QString orders by UTF-16 code units; sorting the UTF-8 bytes orders by code point.
  std::sort(items.begin(), items.end(),
            [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

bool SettingsBridgeSession::isActionAllowed(const QString& section, const QString& op) {
  return allowedActions().value(section).contains(op);
}
