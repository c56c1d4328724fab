#include "chat/engine/ToolDisplayTable.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ToolDisplayBuiltIns.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QPointer>

namespace {

const QString kToolDisplayTag = QStringLiteral("ToolDisplayMapping");

void logToolDisplay(const QString& message) {
  AppLogger::shared().log(kToolDisplayTag, message);
}

QString fetchFailedLine(const QString& description) {
  return QStringLiteral("拉取失败，沿用本地兜底：") + description;
}

}  // namespace

ToolDisplayTable::ToolDisplayTable(SettingsStore& settings, ServiceEndpoint& endpoint,
                                   QNetworkAccessManager& session,
                                   std::chrono::milliseconds fetchTimeout, QObject* parent)
    : QObject(parent),
      settings_(settings),
      endpoint_(endpoint),
      session_(session),
      fetchTimeout_(fetchTimeout) {}

ToolDisplayTable& ToolDisplayTable::shared() {
  return SharedInstance<ToolDisplayTable>::installed("ToolDisplayTable");
}

QString ToolDisplayTable::cacheKey() {
  return QStringLiteral("cached_tool_display_mapping_v1");
}

QString ToolDisplayTable::normalizedName(const QString& name) {
  return name.trimmed().toLower();
}

ToolDisplay ToolDisplayTable::forTool(const QString& toolName) const {
  const QString key = normalizedName(toolName);
  if (key.isEmpty()) return ToolDisplay::fallback();
  {
    QMutexLocker lock(&remoteLock_);
    const auto mapped = remoteTable_.constFind(key);
    if (mapped != remoteTable_.constEnd()) return *mapped;
  }
  const QHash<QString, ToolDisplay>& builtIns = ToolDisplayBuiltIns::records();
  const auto builtIn = builtIns.constFind(key);
  return builtIn != builtIns.constEnd() ? *builtIn : ToolDisplay::fallback();
}

void ToolDisplayTable::loadCachedMapping() {
  const QVariant cached = settings_.value(cacheKey());
  if (!cached.isValid()) return;
  const std::optional<QJsonObject> data = JsonRead::parseObject(cached.toByteArray());
  const std::optional<QJsonObject> tools =
      data ? JsonRead::object(*data, QStringLiteral("tools")) : std::nullopt;
  if (!tools) return;
  QHash<QString, ToolDisplay> table = parseRemoteTools(*tools);
  if (!table.isEmpty()) replaceRemoteTable(std::move(table));
}

void ToolDisplayTable::refreshRemoteMapping(std::function<void()> finished) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/tool-display-mapping"));
  if (!url) {
    if (finished) finished();
    return;
  }
  // The mapping is public: the request carries none of the service client's headers.
  ServiceRequest::get(session_, QNetworkRequest(*url), fetchTimeout_,
                      [self = QPointer(this), finished](const ServiceResponse& response) {
                        if (self) self->applyRemoteReply(response);
                        if (finished) finished();
                      });
}

void ToolDisplayTable::applyRemoteReply(const ServiceResponse& response) {
  if (response.transportError) {
    logToolDisplay(fetchFailedLine(*response.transportError));
    return;
  }
  // A reply without an HTTP status (another scheme) skips the status check.
  if (response.status != 0 && (response.status < 200 || response.status > 299)) {
    logToolDisplay(QStringLiteral("服务端返回 HTTP %1，沿用本地兜底").arg(response.status));
    return;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
  if (error.error != QJsonParseError::NoError) {
    logToolDisplay(fetchFailedLine(error.errorString()));
    return;
  }
  const QJsonObject reply = document.object();
  const std::optional<QJsonObject> data =
      document.isObject() && ServiceRequest::isSuccessEnvelope(reply)
          ? JsonRead::object(reply, QStringLiteral("data"))
          : std::nullopt;
  const std::optional<QJsonObject> tools =
      data ? JsonRead::object(*data, QStringLiteral("tools")) : std::nullopt;
  if (!tools) {
    logToolDisplay(QStringLiteral("服务端响应格式异常，沿用本地兜底"));
    return;
  }
  QHash<QString, ToolDisplay> table = parseRemoteTools(*tools);
  if (table.isEmpty()) {
    logToolDisplay(QStringLiteral("服务端 tools 为空，沿用本地兜底"));
    return;
  }
  const qsizetype count = table.size();
  replaceRemoteTable(std::move(table));
  // The whole "data" object is kept, so the next launch reads it as this one did.
  settings_.setValue(cacheKey(), QJsonDocument(*data).toJson(QJsonDocument::Compact));
  const qint64 version = JsonRead::integer(*data, QStringLiteral("version")).value_or(-1);
  logToolDisplay(QStringLiteral("工具映射已更新，version=%1，共 %2 项").arg(version).arg(count));
}

QHash<QString, ToolDisplay> ToolDisplayTable::parseRemoteTools(const QJsonObject& tools) {
  const ToolDisplay fallback = ToolDisplay::fallback();
  const QHash<QString, QString>& iconSymbols = ToolDisplayBuiltIns::iconSymbols();
  QHash<QString, ToolDisplay> table;
  for (auto it = tools.constBegin(); it != tools.constEnd(); ++it) {
    if (!it.value().isObject()) continue;
    const QString name = normalizedName(it.key());
    if (name.isEmpty()) continue;
    const QJsonObject entry = it.value().toObject();
    // Remote records get no common labels: a mapped tool shows exactly what the service sent.
    ToolDisplay record{
        iconSymbols.value(normalizedName(JsonRead::stringOr(entry, QStringLiteral("icon"))),
                          fallback.icon),
        JsonRead::stringOr(entry, QStringLiteral("running_text"), fallback.runningText),
        JsonRead::stringOr(entry, QStringLiteral("done_text"), fallback.doneText),
        {}};
    if (const auto labels = JsonRead::object(entry, QStringLiteral("param_labels")))
      record.paramLabels = ToolDisplay::paramLabelsFromJson(*labels).value_or(record.paramLabels);
    table.insert(name, std::move(record));
  }
  return table;
}

void ToolDisplayTable::replaceRemoteTable(QHash<QString, ToolDisplay> table) {
  QMutexLocker lock(&remoteLock_);
  remoteTable_.swap(table);
}
