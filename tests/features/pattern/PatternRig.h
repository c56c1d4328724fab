#pragma once

#include "PatternFixtures.h"
#include "features/pattern/PatternCenterViewModel.h"
#include "features/pattern/PatternService.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>

#include <memory>

// A pattern service and view model against the fake service, which serves two designs (a shirt
// and a skirt), their schemas and size charts, an empty profile list and a drawn pattern.
class PatternRig : public ClientRig {
 public:
  static inline const QString designsPath = QStringLiteral("/client/pattern/designs");
  static inline const QString draftPath = QStringLiteral("/client/pattern/draft");
  static inline const QString profilesPath = QStringLiteral("/client/pattern/profiles");

  [[nodiscard]] bool startPatternRig() {
    if (!startRig()) return false;
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    using namespace PatternFixtures;
    fake.on(
        "GET", designsPath,
        FakeReply::envelope(QJsonArray{design("shirt", "男士衬衫", "上衣", "修身版型，适合通勤"),
                                       design("skirt", "A 字半裙", QJsonValue::Undefined)}));
    fake.on("GET", designsPath + "/shirt/schema", FakeReply::envelope(shirtSchema()));
    fake.on("GET", designsPath + "/shirt/standardSizes", FakeReply::envelope(sizeChart()));
    QJsonObject skirt = shirtSchema("skirt");
    skirt.remove("options");
    fake.on("GET", designsPath + "/skirt/schema", FakeReply::envelope(skirt));
    fake.on("GET", designsPath + "/skirt/standardSizes", FakeReply::envelope(sizeChart("skirt")));
    fake.on("GET", profilesPath, FakeReply::envelope(QJsonArray{}));
    fake.on("POST", draftPath, FakeReply::envelope(draftReply(smallSvg())));
    service = std::make_unique<PatternService>(*client, session);
    model = std::make_unique<PatternCenterViewModel>(*service, *config);
    return true;
  }

  // Runs `start` with a completion and waits until it settled.
  bool settled(const std::function<void(PatternCenterViewModel::Done)>& start) {
    bool done = false;
    start([&done] { done = true; });
    return waitUntil([&] { return done; });
  }
  QList<RecordedRequest> sentTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) found.append(request);
    return found;
  }

  QNetworkAccessManager session;
  std::unique_ptr<PatternService> service;
  std::unique_ptr<PatternCenterViewModel> model;
};
