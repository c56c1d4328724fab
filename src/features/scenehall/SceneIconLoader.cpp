#include "features/scenehall/SceneIconLoader.h"

#include "api/ServiceRequest.h"
#include "core/AbsoluteWebURL.h"
#include "core/Guarded.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace {

constexpr int kIconTimeoutMSecs = 15'000;

}  // namespace

SceneIconLoader::SceneIconLoader(QNetworkAccessManager& session, QObject* parent)
    : QObject(parent), session_(session) {}

bool SceneIconLoader::isFetchable(const QString& address) {
  return absoluteWebURL(address).has_value();
}

QPixmap SceneIconLoader::icon(const QString& address) {
  if (const auto found = icons_.constFind(address); found != icons_.constEnd()) return *found;
  if (!isFetchable(address) || requested_.contains(address)) return {};
  requested_.insert(address);
  QNetworkRequest request{QUrl(address)};
  request.setTransferTimeout(kIconTimeoutMSecs);
  ServiceRequest::whenFinished(session_.get(request),
                               guarded(this, [this, address](const ServiceResponse& response) {
                                 if (response.status != 200) return;
                                 QImage image;
                                 if (!image.loadFromData(response.body)) return;
                                 icons_.insert(address, QPixmap::fromImage(image));
                                 Q_EMIT loaded(address);
                               }));
  return {};
}
