#include "sidebar/ExpertService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/NativeRequest.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace {

// The list sits at the top, under "experts", or under "data" (itself a list or holding one).
std::optional<QList<QJsonObject>> expertRows(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (document.isArray()) return JsonRead::objectList(document.array());
  if (!document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  for (const QString& key : {QStringLiteral("experts"), QStringLiteral("data")}) {
    const QJsonValue value = root.value(key);
    if (value.isArray()) return JsonRead::objectList(value);
    if (value.isObject()) {
      const QJsonValue inner = value.toObject().value(QStringLiteral("experts"));
      if (inner.isArray()) return JsonRead::objectList(inner);
      const QJsonValue items = value.toObject().value(QStringLiteral("items"));
      if (items.isArray()) return JsonRead::objectList(items);
    }
  }
  return std::nullopt;
}

}  // namespace

ExpertService::ExpertService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                             DelayScheduler schedule, QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session), schedule_(std::move(schedule)) {}

void ExpertService::loadExperts(int retries) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/api/native/experts"));
  if (!url) return;
  setIsLoading(true);
  NativeRequest::send(
      session_, endpoint_, "GET", *url, std::nullopt,
      [self = QPointer(this), generation = generation_, retries](const ServiceResponse& response) {
        if (!self || self->generation_ != generation) return;
        const std::optional<QList<QJsonObject>> rows =
            !response.transportError && response.status >= 200 && response.status <= 299
                ? expertRows(response.body)
                : std::nullopt;
        if (rows) {
          Experts list;
          for (const QJsonObject& row : *rows)
            if (std::optional<Expert> expert = Expert::fromJson(row)) list.append(*expert);
          self->setExperts(list);
          self->setIsLoading(false);
          return;
        }
        AppLogger::shared().log(QStringLiteral("ExpertService"),
                                QStringLiteral("专家列表加载失败 status=") +
                                    QString::number(response.status) + QStringLiteral(" retries=") +
                                    QString::number(retries),
                                AppLogger::Level::warn);
        if (retries < 1) {
          self->setIsLoading(false);
          return;
        }
        const auto again = [self, generation, retries] {
          if (self && self->generation_ == generation) self->loadExperts(retries - 1);
        };
        if (self->schedule_)
          self->schedule_(retryDelay, again);
        else
          QTimer::singleShot(retryDelay, self, again);
      });
}

void ExpertService::resetForTenantChange() {
  VELTO_EXPECT_MAIN_THREAD();
  ++generation_;
  setExperts({});
  setIsLoading(false);
}
