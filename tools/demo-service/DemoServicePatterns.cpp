#include "DemoServicePatterns.h"

#include "DemoServiceRoutes.h"
#include "support/FakeService.h"

#include <QDateTime>
#include <QJsonArray>

#include <memory>
#include <mutex>

namespace DemoServicePatterns {

namespace {

const QString kProfiles = QStringLiteral("/client/pattern/profiles");
const QString kDraft = QStringLiteral("/client/pattern/draft");

struct Profiles {
  std::mutex lock;
  QJsonArray list;
  qint64 nextId = 1;
};

}  // namespace

void install(FakeService& fake, const QJsonObject& scenario) {
  const QJsonObject listed =
      DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("GET"), kProfiles)
          .value(QStringLiteral("json"))
          .toObject();
  if (!listed.isEmpty()) {
    auto profiles = std::make_shared<Profiles>();
    profiles->list = listed.value(QStringLiteral("data")).toArray();
    for (const QJsonValue& profile : std::as_const(profiles->list))
      profiles->nextId = std::max(profiles->nextId,
                                  profile.toObject().value(QStringLiteral("id")).toInteger() + 1);
    fake.on("GET", kProfiles, [profiles](const RecordedRequest&) {
      const std::lock_guard guard(profiles->lock);
      return FakeReply::json(
          QJsonObject{{QStringLiteral("code"), 0}, {QStringLiteral("data"), profiles->list}});
    });
    // A save under a name already listed replaces that profile.
    fake.on("PUT", kProfiles, [profiles](const RecordedRequest& request) {
      const QJsonObject body = request.json();
      const QString name = body.value(QStringLiteral("name")).toString();
      const std::lock_guard guard(profiles->lock);
      qint64 id = 0;
      qsizetype at = -1;
      for (qsizetype i = 0; i < profiles->list.size(); ++i)
        if (profiles->list.at(i).toObject().value(QStringLiteral("name")).toString() == name) {
          at = i;
          id = profiles->list.at(i).toObject().value(QStringLiteral("id")).toInteger();
        }
      if (at < 0) id = profiles->nextId++;
      const QJsonObject profile{
          {QStringLiteral("id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("measurements"), body.value(QStringLiteral("measurements"))},
          {QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
      if (at < 0)
        profiles->list.append(profile);
      else
        profiles->list.replace(at, profile);
      return FakeReply::json(
          QJsonObject{{QStringLiteral("code"), 0},
                      {QStringLiteral("data"),
                       QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}}}});
    });
  }
  const QJsonObject drafted =
      DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("POST"), kDraft)
          .value(QStringLiteral("json"))
          .toObject();
  if (!drafted.isEmpty()) {
    // On paper the drawing comes tiled: A4 takes four sheets, A3 two, anything else one.
    fake.on("POST", kDraft, [drafted](const RecordedRequest& request) {
      const QString paper = request.json().value(QStringLiteral("paginate")).toString();
      if (paper.isEmpty()) return FakeReply::json(drafted);
      QJsonObject answer = drafted;
      QJsonObject data = answer.value(QStringLiteral("data")).toObject();
      const int cols = paper == QLatin1String("A4") ? 2 : paper == QLatin1String("A3") ? 2 : 1;
      const int rows = paper == QLatin1String("A4") ? 2 : 1;
      data.insert(QStringLiteral("pagination"), QJsonObject{{QStringLiteral("pages"), cols * rows},
                                                            {QStringLiteral("cols"), cols},
                                                            {QStringLiteral("rows"), rows},
                                                            {QStringLiteral("page"), paper}});
      answer.insert(QStringLiteral("data"), data);
      return FakeReply::json(answer);
    });
  }
}

}  // namespace DemoServicePatterns
