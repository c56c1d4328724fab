#include "DemoServiceKeys.h"

#include "DemoServiceRoutes.h"
#include "support/FakeService.h"

#include <QDateTime>
#include <QJsonArray>

#include <memory>
#include <mutex>

namespace DemoServiceKeys {

namespace {

const QString kKeys = QStringLiteral("/api/cli/keys");

struct Keys {
  std::mutex lock;
  QJsonObject listAnswer;  // the scenario's answer, whose "list" changes
  QJsonObject made;        // the form of a newly made key
  qint64 nextId = 1;
};

QString nowText() {
  return QDateTime::currentDateTime().toOffsetFromUtc(8 * 3600).toString(Qt::ISODate);
}

// Applies `change` to the key the path names ("/api/cli/keys/<id>..."); its answer, or a
// failure when there is no such key.
FakeReply changeKey(Keys& keys, const QString& path,
                    const std::function<void(QJsonObject&)>& change) {
  const qint64 id = path.section(QLatin1Char('/'), 4, 4).toLongLong();
  const std::lock_guard guard(keys.lock);
  QJsonArray list = keys.listAnswer.value(QStringLiteral("list")).toArray();
  for (qsizetype i = 0; i < list.size(); ++i) {
    QJsonObject key = list.at(i).toObject();
    if (key.value(QStringLiteral("keyId")).toInteger() != id) continue;
    change(key);
    list.replace(i, key);
    keys.listAnswer.insert(QStringLiteral("list"), list);
    return FakeReply::envelope(key);
  }
  return FakeReply::failure(404, QStringLiteral("密钥不存在"));
}

}  // namespace

void install(FakeService& fake, const QJsonObject& scenario) {
  auto keys = std::make_shared<Keys>();
  keys->listAnswer = DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("GET"), kKeys)
                         .value(QStringLiteral("envelope"))
                         .toObject();
  keys->made = DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("POST"), kKeys)
                   .value(QStringLiteral("envelope"))
                   .toObject();
  if (keys->listAnswer.isEmpty()) return;
  for (const QJsonValue& key : keys->listAnswer.value(QStringLiteral("list")).toArray())
    keys->nextId =
        std::max(keys->nextId, key.toObject().value(QStringLiteral("keyId")).toInteger() + 1);

  fake.on("GET", kKeys, [keys](const RecordedRequest&) {
    const std::lock_guard guard(keys->lock);
    return FakeReply::envelope(keys->listAnswer);
  });
  fake.on("POST", kKeys, [keys](const RecordedRequest& request) {
    const QJsonObject body = request.json();
    const std::lock_guard guard(keys->lock);
    QJsonObject key = keys->made;
    key.insert(QStringLiteral("keyId"), keys->nextId++);
    key.insert(QStringLiteral("label"), body.value(QStringLiteral("label")));
    key.insert(QStringLiteral("scopes"), body.value(QStringLiteral("scopes")));
    key.insert(QStringLiteral("createdAt"), nowText());
    key.insert(
        QStringLiteral("expiresAt"),
        QDateTime::currentDateTime().addDays(90).toOffsetFromUtc(8 * 3600).toString(Qt::ISODate));
    key.insert(QStringLiteral("renewable"), false);
    key.insert(QStringLiteral("expiringSoon"), false);
    // The list never holds the key itself: it is shown once, in this answer.
    QJsonObject listed = key;
    listed.remove(QStringLiteral("key"));
    QJsonArray list = keys->listAnswer.value(QStringLiteral("list")).toArray();
    list.prepend(listed);
    keys->listAnswer.insert(QStringLiteral("list"), list);
    return FakeReply::envelope(key);
  });
  fake.on("PATCH", kKeys + QStringLiteral("/*"), [keys](const RecordedRequest& request) {
    const QJsonObject body = request.json();
    const QString field = request.path.section(QLatin1Char('/'), 5, 5);
    if (field != QLatin1String("scopes") && field != QLatin1String("label"))
      return FakeReply::failure(400, QStringLiteral("参数异常"));
    return changeKey(*keys, request.path,
                     [&](QJsonObject& key) { key.insert(field, body.value(field)); });
  });
  fake.on("DELETE", kKeys + QStringLiteral("/*"), [keys](const RecordedRequest& request) {
    return changeKey(*keys, request.path, [](QJsonObject& key) {
      key.insert(QStringLiteral("status"), QStringLiteral("revoked"));
      key.insert(QStringLiteral("renewable"), false);
      key.insert(QStringLiteral("expiringSoon"), false);
    });
  });
  fake.on("POST", kKeys + QStringLiteral("/*"), [keys](const RecordedRequest& request) {
    if (!request.path.endsWith(QLatin1String("/renew")))
      return FakeReply::failure(400, QStringLiteral("参数异常"));
    return changeKey(*keys, request.path, [](QJsonObject& key) {
      key.insert(QStringLiteral("status"), QStringLiteral("active"));
      key.insert(
          QStringLiteral("expiresAt"),
          QDateTime::currentDateTime().addDays(90).toOffsetFromUtc(8 * 3600).toString(Qt::ISODate));
      key.insert(QStringLiteral("renewable"), false);
      key.insert(QStringLiteral("expiringSoon"), false);
    });
  });
}

}  // namespace DemoServiceKeys
