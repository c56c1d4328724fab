#include "api/ScheduleItem.h"
#include "api/ServerlessAPIClient.h"
#include "api/VipPackageFetchOutcome.h"

#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/StrictUtf8.h"
#include "platform/SharedNetworkSession.h"

#include <QJsonDocument>
#include <QNetworkRequest>

namespace {

constexpr std::chrono::seconds kRemindersTimeout{20};
constexpr std::chrono::seconds kPendingTasksTimeout{10};
constexpr std::chrono::seconds kVipPackageTimeout{10};
// How much of a failed reply's body the failure text quotes.
constexpr qsizetype kQuotedBodyBytes = 300;

using Response = ServerlessAPIClient::Response;

}  // namespace

void ServerlessAPIClient::fetchReminders(RemindersCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("reminders_list"));
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, requestWithCommonHeaders(*url), {}, kRemindersTimeout,
      [completion](const Response& response) { completion(decodeReminderList(response)); });
}

void ServerlessAPIClient::fetchPendingTaskCount(CountCompletion completion) {
  const std::optional<QString> deviceId = config_.deviceId();
  const std::optional<QString> unionId = config_.userUnionId();
  const std::optional<QUrl> url =
      deviceId && unionId ? restURL(QStringLiteral("/api/native/pending_tasks"),
                                    {{QStringLiteral("device_id"), *deviceId},
                                     {QStringLiteral("union_id"), *unionId},
                                     {QStringLiteral("count_only"), QStringLiteral("1")}})
                          : std::nullopt;
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::get(
      *session_, requestWithCommonHeaders(*url), kPendingTasksTimeout,
      [completion](const Response& response) { completion(decodePendingTaskCount(response)); });
}

void ServerlessAPIClient::fetchVipPackage(VipPackageCompletion completion) {
  const std::optional<QUrl> url = restURL(QStringLiteral("/api/v2/balance/vip_package"));
  if (!url) {
    completion(VipPackageFetchOutcome::failed(QStringLiteral("URL 拼接失败")));
    return;
  }
  ServiceRequest::get(
      sharedNetworkSession(), requestWithCommonHeaders(*url), kVipPackageTimeout,
      [completion](const Response& response) { completion(decodeVipPackage(response)); });
}

std::optional<QList<ScheduleItem>> ServerlessAPIClient::decodeReminderList(
    const Response& response) {
  const std::optional<QList<QJsonObject>> entries = ServiceRequest::successDataList(response.body);
  if (!entries) return std::nullopt;
  QList<ScheduleItem> items;
  for (const QJsonObject& entry : *entries) {
    if (std::optional<ScheduleItem> item = ScheduleItem::fromJson(entry)) items.append(*item);
  }
  return items;
}

std::optional<qint64> ServerlessAPIClient::decodePendingTaskCount(const Response& response) {
  if (response.transportError || response.status != 200) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (!document.isArray()) return std::nullopt;
  const QJsonArray tasks = document.array();
  for (const QJsonValue& task : tasks) {
    if (!task.isObject()) return std::nullopt;
  }
  return tasks.size();
}

VipPackageFetchOutcome ServerlessAPIClient::decodeVipPackage(const Response& response) {
  if (response.transportError) return VipPackageFetchOutcome::failed(*response.transportError);
  // No HTTP reply at all reads as status -1.
  const int status = response.status > 0 ? response.status : -1;
  if (status < 200 || status > 299) {
    return VipPackageFetchOutcome::failed(
        QStringLiteral("HTTP %1 ").arg(status) +
        strictUtf8(response.body.left(kQuotedBodyBytes)).value_or(QString()));
  }
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return VipPackageFetchOutcome::failed(QStringLiteral("响应不是 JSON 对象"));
  const qint64 code = JsonRead::integer(*reply, QStringLiteral("code")).value_or(-1);
  if (code != 0) {
    return VipPackageFetchOutcome::failed(
        QStringLiteral("业务失败 code=%1 msg=%2")
            .arg(code)
            .arg(JsonRead::stringOr(*reply, QStringLiteral("msg"))));
  }
  const std::optional<QJsonObject> data = JsonRead::object(*reply, QStringLiteral("data"));
  if (!data) return VipPackageFetchOutcome::none();
  if (std::optional<VipActivePackage> package = VipActivePackage::fromJson(*data))
    return VipPackageFetchOutcome::package(*package);
  return VipPackageFetchOutcome::failed(QStringLiteral("data 字段解析失败"));
}
