// The storage slot "一键上报" puts the support bundle into: the slot is handed out over plain
// loopback like every call, but points at this service's TLS listener, because the app puts
// bundles over https only. The put is kept in the service's record and answered as storage does.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QDateTime>
#include <QJsonObject>

#include <atomic>
#include <memory>

namespace DemoServiceAreas {

void installUploads(FakeService& fake) {
  auto uploads = std::make_shared<std::atomic<int>>(0);
  fake.onAction(
      QStringLiteral("diagnostic_upload_token"), [&fake, uploads](const RecordedRequest&) {
        const int port = fake.tlsPort();
        if (port <= 0) return FakeReply::failure(503, QStringLiteral("演示服务没有可用的上传位置"));
        const QString name = QStringLiteral("diag-%1.zip").arg(++*uploads);
        return FakeReply::envelope(QJsonObject{
            {QStringLiteral("upload_url"),
             QStringLiteral("https://127.0.0.1:%1/demo-uploads/%2").arg(port).arg(name)},
            {QStringLiteral("object_key"), QStringLiteral("demo/") + name},
            {QStringLiteral("expires_at"), double(QDateTime::currentSecsSinceEpoch() + 900)}});
      });
  fake.on("PUT", QStringLiteral("/demo-uploads/*"), [](const RecordedRequest& request) {
    return request.body.startsWith("PK") ? FakeReply::raw(200, {})
                                         : FakeReply::raw(400, "not a zip");
  });
}

}  // namespace DemoServiceAreas
