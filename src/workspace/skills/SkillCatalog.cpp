#include "workspace/skills/SkillCatalog.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

SkillDecodeError missing(const QString& path) {
  return {QStringLiteral("数据格式不正确：缺少 %1").arg(path)};
}
SkillDecodeError wrongType(const QString& path) {
  return {QStringLiteral("数据格式不正确：%1 的类型不对").arg(path)};
}
const SkillDecodeError kNotAnObject{QStringLiteral("数据格式不正确：不是 JSON 对象")};

// A required key: its value, or the error naming what is wrong with it.
template <typename T>
std::variant<T, SkillDecodeError> required(const QJsonObject& object, const QString& key,
                                           const QString& path,
                                           std::optional<T> (*read)(const QJsonObject&,
                                                                    const QString&)) {
  if (!object.contains(key) || object.value(key).isNull()) return missing(path);
  if (std::optional<T> value = read(object, key)) return *value;
  return wrongType(path);
}

// "code" of either reply, and whether "data" is there: null counts as absent.
std::variant<qint64, SkillDecodeError> readCode(const QJsonObject& reply) {
  return required<qint64>(reply, QStringLiteral("code"), QStringLiteral("code"),
                          &JsonRead::integer);
}

// The optional "msg": a value of another type fails the whole reply, as a typed decoder does.
std::variant<std::optional<QString>, SkillDecodeError> readMsg(const QJsonObject& reply) {
  const QJsonValue msg = reply.value(QStringLiteral("msg"));
  if (msg.isUndefined() || msg.isNull()) return std::optional<QString>();
  if (!msg.isString()) return wrongType(QStringLiteral("msg"));
  return std::optional<QString>(msg.toString());
}

// What both replies open with: "code", the optional "msg" and "data" when it is there.
struct Envelope {
  qint64 code = 0;
  std::optional<QString> msg;
  std::optional<QJsonObject> data;
};

std::variant<Envelope, SkillDecodeError> readEnvelope(const QByteArray& body) {
  const std::optional<QJsonObject> reply = JsonRead::parseObject(body);
  if (!reply) return kNotAnObject;
  Envelope envelope;
  const auto code = readCode(*reply);
  if (const auto* error = std::get_if<SkillDecodeError>(&code)) return *error;
  envelope.code = std::get<qint64>(code);
  const auto msg = readMsg(*reply);
  if (const auto* error = std::get_if<SkillDecodeError>(&msg)) return *error;
  envelope.msg = std::get<std::optional<QString>>(msg);
  const QJsonValue data = reply->value(QStringLiteral("data"));
  if (data.isUndefined() || data.isNull()) return envelope;
  if (!data.isObject()) return wrongType(QStringLiteral("data"));
  envelope.data = data.toObject();
  return envelope;
}

}  // namespace

QJsonObject SkillCatalogItem::toJson() const {
  return {{"id", id},
          {"name", name},
          {"description", description},
          {"icon", icon},
          {"category", category},
          {"version", version},
          {"author", author},
          {"tags", QJsonArray::fromStringList(tags)},
          {"packageSize", packageSize},
          {"updatedAt", updatedAt},
          {"minAgentVersion", minAgentVersion}};
}

std::optional<SkillCatalogItem> skillCatalogItemFromJson(const QJsonObject& object) {
  const std::optional<QString> id = JsonRead::string(object, QStringLiteral("id"));
  const std::optional<QString> name = JsonRead::string(object, QStringLiteral("name"));
  if (!id || !name) return std::nullopt;
  SkillCatalogItem item;
  item.id = *id;
  item.name = *name;
  const auto text = [&](const char* key, QString& field) {
    field = JsonRead::stringOr(object, QLatin1String(key), field);
  };
  text("description", item.description);
  text("icon", item.icon);
  text("category", item.category);
  text("version", item.version);
  text("author", item.author);
  text("updatedAt", item.updatedAt);
  text("minAgentVersion", item.minAgentVersion);
  item.tags = JsonRead::stringList(object, QStringLiteral("tags")).value_or(QStringList());
  item.packageSize = JsonRead::integer(object, QStringLiteral("packageSize")).value_or(0);
  return item;
}

std::optional<LoadedSkillInfo> LoadedSkillInfo::fromJson(const QJsonObject& object) {
  const std::optional<QString> name = JsonRead::string(object, QStringLiteral("name"));
  if (!name) return std::nullopt;
  LoadedSkillInfo info;
  info.name = *name;
  info.description = JsonRead::stringOr(object, QStringLiteral("description"));
  info.source = JsonRead::stringOr(object, QStringLiteral("source"), info.source);
  return info;
}

std::variant<SkillCatalogResponse, SkillDecodeError> SkillCatalogResponse::decode(
    const QByteArray& body) {
  const auto envelope = readEnvelope(body);
  if (const auto* error = std::get_if<SkillDecodeError>(&envelope)) return *error;
  const Envelope& head = std::get<Envelope>(envelope);
  SkillCatalogResponse response;
  response.code = head.code;
  if (!head.data) return response;
  const QJsonObject& data = *head.data;
  const auto total = required<qint64>(data, QStringLiteral("total"), QStringLiteral("data.total"),
                                      &JsonRead::integer);
  if (const auto* error = std::get_if<SkillDecodeError>(&total)) return *error;
  const auto list = required<QJsonArray>(data, QStringLiteral("skills"),
                                         QStringLiteral("data.skills"), &JsonRead::array);
  if (const auto* error = std::get_if<SkillDecodeError>(&list)) return *error;

  SkillCatalogItems skills;
  const QJsonArray entries = std::get<QJsonArray>(list);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const QString path = QStringLiteral("data.skills[%1]").arg(i);
    if (!entries.at(i).isObject()) return wrongType(path);
    const QJsonObject entry = entries.at(i).toObject();
    for (const char* key : {"id", "name"}) {
      const auto field =
          required<QString>(entry, QLatin1String(key), path + QLatin1Char('.') + QLatin1String(key),
                            &JsonRead::string);
      if (const auto* error = std::get_if<SkillDecodeError>(&field)) return *error;
    }
    skills.append(*skillCatalogItemFromJson(entry));
  }
  response.skills = skills;
  return response;
}

std::variant<SkillPackageResponse, SkillDecodeError> SkillPackageResponse::decode(
    const QByteArray& body) {
  const auto envelope = readEnvelope(body);
  if (const auto* error = std::get_if<SkillDecodeError>(&envelope)) return *error;
  const Envelope& head = std::get<Envelope>(envelope);
  SkillPackageResponse response;
  response.code = head.code;
  response.msg = head.msg;
  if (!head.data) return response;
  const QJsonObject& data = *head.data;
  for (const char* key : {"id", "package"}) {
    const auto field = required<QString>(
        data, QLatin1String(key), QStringLiteral("data.") + QLatin1String(key), &JsonRead::string);
    if (const auto* error = std::get_if<SkillDecodeError>(&field)) return *error;
  }
  const auto size = required<qint64>(data, QStringLiteral("size"), QStringLiteral("data.size"),
                                     &JsonRead::integer);
  if (const auto* error = std::get_if<SkillDecodeError>(&size)) return *error;
  response.package = data.value(QStringLiteral("package")).toString();
  return response;
}
