#include "chat/engine/HeldChangesData.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

QString HeldChangesData::defaultTitle() {
  return QStringLiteral("这些改动会在你以后运行程序时自动执行，已暂缓");
}

bool HeldChangesData::isStoreId(const QString& id) {
  return id.size() == 32 && std::all_of(id.cbegin(), id.cend(), [](QChar c) {
           return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
         });
}

std::optional<HeldChangesData> HeldChangesData::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  HeldChangesData held;
  held.id = JsonRead::stringOr(object, QStringLiteral("id"));
  if (!isStoreId(held.id)) return std::nullopt;
  held.title = JsonRead::stringOr(object, QStringLiteral("title")).trimmed();
  if (held.title.isEmpty()) held.title = defaultTitle();
  for (const QJsonValue& entry :
       JsonRead::array(object, QStringLiteral("changes")).value_or(QJsonArray())) {
    const QJsonObject change = entry.toObject();
    const QString path = JsonRead::stringOr(change, QStringLiteral("path"));
    if (path.isEmpty()) continue;
    held.changes.append({.path = path,
                         .change = JsonRead::stringOr(change, QStringLiteral("change")),
                         .kind = JsonRead::stringOr(change, QStringLiteral("kind")),
                         .why = JsonRead::stringOr(change, QStringLiteral("why"))});
  }
  // A card with no row would ask the user to decide on nothing they can see.
  if (held.changes.isEmpty()) return std::nullopt;
  return held;
}

std::optional<HeldChangesData> HeldChangesData::fromReply(const QString& reply) {
  // Most replies hold no card: the key is looked for before the text is parsed.
  if (!reply.contains(QLatin1String("\"held_changes\""))) return std::nullopt;
  const std::optional<QJsonObject> object = JsonRead::parseObject(reply.toUtf8());
  if (!object) return std::nullopt;
  return fromJson(object->value(QStringLiteral("held_changes")));
}

QJsonObject HeldChangesData::toJson() const {
  QJsonArray list;
  for (const Change& change : changes)
    list.append(QJsonObject{{QStringLiteral("path"), change.path},
                            {QStringLiteral("change"), change.change},
                            {QStringLiteral("kind"), change.kind},
                            {QStringLiteral("why"), change.why}});
  return {{QStringLiteral("id"), id},
          {QStringLiteral("title"), title},
          {QStringLiteral("changes"), list}};
}
