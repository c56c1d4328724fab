#include "chat/composer/DesignHistoryFeed.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"

#include <QJsonArray>
#include <QPointer>

namespace {

const QString kTag = QStringLiteral("DesignHistory");
constexpr std::chrono::seconds kTimeout{15};

}  // namespace

DesignHistoryFeed::DesignHistoryFeed(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                     QObject* parent)
    : DesignHistorySource(parent), endpoint_(endpoint), session_(session) {}

std::optional<DesignHistoryItem> DesignHistoryFeed::itemFromRecord(const QJsonObject& record) {
  const std::optional<QString> id = JsonRead::string(record, QStringLiteral("taskId"));
  const std::optional<QString> capability = JsonRead::string(record, QStringLiteral("capability"));
  const std::optional<QString> output = JsonRead::string(record, QStringLiteral("outputUrl"));
  if (!id || !capability || !output || output->isEmpty()) return std::nullopt;
  DesignHistoryItem item{.id = *id, .capabilityName = *capability, .outputUrl = *output};
  if (const std::optional<QJsonArray> urls = JsonRead::array(record, QStringLiteral("outputUrls"));
      urls && !urls->isEmpty()) {
    QStringList texts;
    for (const QJsonValue& each : *urls) {
      if (!each.isString()) {
        texts.clear();
        break;
      }
      texts.append(each.toString());
    }
    if (!texts.isEmpty()) item.outputUrls = texts;
  }
  item.thumbnailUrl = JsonRead::string(record, QStringLiteral("thumbnailUrl"));
  return item;
}

void DesignHistoryFeed::loadHistory() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(
      QStringLiteral("/client/creation/history"), {{QStringLiteral("type"), QStringLiteral("all")},
                                                   {QStringLiteral("current"), QStringLiteral("1")},
                                                   {QStringLiteral("size"), QString::number(pageSize)}});
  if (!url) return;
  const quint64 generation = ++generation_;
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url), kTimeout,
      [self = QPointer(this), generation](const ServiceResponse& response) {
        if (!self || generation != self->generation_) return;
        const std::optional<QJsonObject> data = ServiceRequest::successData(response);
        const std::optional<QList<QJsonObject>> records =
            data ? JsonRead::objectList(data->value(QStringLiteral("records"))) : std::nullopt;
        if (!records) {
          AppLogger::shared().log(
              kTag, QStringLiteral("←响应解析失败 err=") + response.transportError.value_or("nil"),
              AppLogger::Level::error);
          return;
        }
        QList<DesignHistoryItem> items;
        for (const QJsonObject& record : *records)
          if (std::optional<DesignHistoryItem> item = itemFromRecord(record)) items.append(*item);
        self->items_ = items;
        Q_EMIT self->historyItemsChanged();
      });
}

void DesignHistoryFeed::reset() {
  ++generation_;
  if (items_.isEmpty()) return;
  items_.clear();
  Q_EMIT historyItemsChanged();
}
