#include "features/scenehall/GoodsService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/ConfigManager.h"
#include "platform/SharedInstance.h"

#include <QJsonObject>
#include <QNetworkRequest>

#include <chrono>

namespace {

// The records of a successful reply's data list that `Record::fromJson` reads; none for a
// failed reply.
template <typename Record>
QList<Record> successRecords(const QByteArray& body) {
  QList<Record> records;
  for (const QJsonObject& object :
       ServiceRequest::successDataList(body).value_or(QList<QJsonObject>()))
    if (std::optional<Record> record = Record::fromJson(object)) records.append(*record);
  return records;
}

}  // namespace

GoodsService::GoodsService(ServiceEndpoint& endpoint, ConfigManager& config,
                           QNetworkAccessManager& session)
    : endpoint_(endpoint), config_(config), session_(session) {}

GoodsService& GoodsService::shared() {
  return SharedInstance<GoodsService>::installed("GoodsService");
}

std::optional<QUrl> GoodsService::searchURL(const QString& keyword) const {
  return endpoint_.restURL(QStringLiteral("/client/goods/search"),
                           {{QStringLiteral("keyword"), keyword}});
}

std::optional<QUrl> GoodsService::picturesURL(const QString& goodsCode) const {
  const std::optional<QUrl> product =
      endpoint_.restURLForId(QStringLiteral("/client/goods/"), goodsCode);
  if (!product) return std::nullopt;
  QUrl url = *product;
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/pictures"), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

template <typename T>
void GoodsService::fetchList(const std::function<std::optional<QUrl>()>& url,
                             QList<T> (*decode)(const QByteArray&),
                             std::function<void(const Outcome<QList<T>>&)> completion) {
  const std::optional<QString> unionId = config_.userUnionId();
  const std::optional<QUrl> listURL = unionId ? url() : std::nullopt;
  if (!listURL) {
    completion(QList<T>());
    return;
  }
  send(*listURL, *unionId,
       [decode, completion = std::move(completion)](const Outcome<QByteArray>& reply) {
         if (reply.isOk())
           completion(decode(reply.value()));
         else
           completion(reply.error());
       });
}

void GoodsService::searchGoods(const QString& keyword, SearchCompletion completion) {
  fetchList<GoodsSummary>([&] { return searchURL(keyword); }, &decodeSummaries,
                          std::move(completion));
}

void GoodsService::fetchPictures(const QString& goodsCode, PicturesCompletion completion) {
  fetchList<GoodsPicture>([&] { return picturesURL(goodsCode); }, &decodePictures,
                          std::move(completion));
}

void GoodsService::send(const QUrl& url, const QString& unionId,
                        std::function<void(const Outcome<QByteArray>&)> completion) {
  QNetworkRequest request = endpoint_.requestWithCommonHeaders(url);
  request.setRawHeader(QByteArrayLiteral("X-Union-Id"), unionId.toUtf8());
  ServiceRequest::get(
      session_, request, std::chrono::milliseconds(requestTimeoutMSecs),
      [completion = std::move(completion)](const ServiceResponse& response) {
        if (response.transportError) {
          completion(DomainError::transport(*response.transportError));
          return;
        }
        if (response.status != 200) {
          completion(DomainError::transport(QStringLiteral("bad server response (status ") +
                                            QString::number(response.status) + u')'));
          return;
        }
        completion(response.body);
      });
}

QList<GoodsSummary> GoodsService::decodeSummaries(const QByteArray& body) {
  return successRecords<GoodsSummary>(body);
}

QList<GoodsPicture> GoodsService::decodePictures(const QByteArray& body) {
  return successRecords<GoodsPicture>(body);
}
