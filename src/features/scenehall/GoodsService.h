#pragma once

#include "api/Outcome.h"
#include "features/scenehall/GoodsPicture.h"
#include "features/scenehall/GoodsSummary.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class ConfigManager;
class QByteArray;
class QNetworkAccessManager;
class ServiceEndpoint;

// A small client of the service's product catalogue: products by keyword and the pictures of
// one product, one per colour. Requests carry the client's common headers and the user's union
// id. Not signed in, an address that does not form, and a reply that is not a successful list
// all give an empty list; a transport failure and a status other than 200 are errors. Main
// thread; completions run there.
class GoodsService {
 public:
  using SearchCompletion = std::function<void(const Outcome<QList<GoodsSummary>>&)>;
  using PicturesCompletion = std::function<void(const Outcome<QList<GoodsPicture>>&)>;

  static constexpr int requestTimeoutMSecs = 10'000;

  GoodsService(ServiceEndpoint& endpoint, ConfigManager& config, QNetworkAccessManager& session);

  // The app's service, made by the app at start-up; fails loudly where the app made none.
  static GoodsService& shared();

  void searchGoods(const QString& keyword, SearchCompletion completion);
  void fetchPictures(const QString& goodsCode, PicturesCompletion completion);

  // "<base>/client/goods/search?keyword=<keyword>", the keyword percent-encoded.
  std::optional<QUrl> searchURL(const QString& keyword) const;
  // "<base>/client/goods/<code>/pictures", the code percent-encoded as one path segment, so
  // that a code holding "/", "?" or ".." cannot address another resource.
  std::optional<QUrl> picturesURL(const QString& goodsCode) const;

  // The list of a reply body: empty unless "code" is 0 and "data" a list; entries that do not
  // decode are skipped.
  static QList<GoodsSummary> decodeSummaries(const QByteArray& body);
  static QList<GoodsPicture> decodePictures(const QByteArray& body);

 private:
  // Signed in and with an address from `url`, GETs the list that `decode` reads from the reply;
  // an empty list otherwise.
  template <typename T>
  void fetchList(const std::function<std::optional<QUrl>()>& url,
                 QList<T> (*decode)(const QByteArray&),
                 std::function<void(const Outcome<QList<T>>&)> completion);
  // GETs `url` and completes with the body of an HTTP 200 reply, or the error.
  void send(const QUrl& url, const QString& unionId,
            std::function<void(const Outcome<QByteArray>&)> completion);

  ServiceEndpoint& endpoint_;
  ConfigManager& config_;
  QNetworkAccessManager& session_;
};
