#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// One skill of the tenant's catalogue. Only "id" and "name" are required; every other key
// that is missing, null or of another type takes its default.
struct SkillCatalogItem {
  QString id;
  QString name;
  QString description;
  QString icon = QStringLiteral("sparkles");
  QString category;
  QString version = QStringLiteral("1.0.0");
  QString author;
  QStringList tags;
  qint64 packageSize = 0;
  QString updatedAt;
  QString minAgentVersion = QStringLiteral("1.0.0");

  // The same skill in the same version: lists and sets compare by these two alone.
  bool operator==(const SkillCatalogItem& other) const {
    return id == other.id && version == other.version;
  }
  QJsonObject toJson() const;
};
using SkillCatalogItems = QList<SkillCatalogItem>;

inline size_t qHash(const SkillCatalogItem& item, size_t seed = 0) {
  return qHashMulti(seed, item.id, item.version);
}

// A skill the local agent reports as loaded; "source" says where it came from ("go_builtin",
// "user"; "builtin" when the report names none).
struct LoadedSkillInfo {
  QString name;
  QString description;
  QString source = QStringLiteral("builtin");

  bool operator==(const LoadedSkillInfo&) const = default;
  static std::optional<LoadedSkillInfo> fromJson(const QJsonObject& object);
};

// Why a reply body could not be read, in words for the user.
struct SkillDecodeError {
  QString description;
};

// The catalogue reply: {"code": Int, "msg"?: String, "data"?: {"skills": [...], "total": Int}}.
struct SkillCatalogResponse {
  qint64 code = 0;
  std::optional<SkillCatalogItems> skills;  // none when "data" is absent or null

  static std::variant<SkillCatalogResponse, SkillDecodeError> decode(const QByteArray& body);
};

// The package reply: {"code": Int, "msg"?: String, "data"?: {"id", "package", "size"}}.
struct SkillPackageResponse {
  qint64 code = 0;
  std::optional<QString> msg;
  std::optional<QString> package;  // the zip archive in base64; none when "data" is absent

  static std::variant<SkillPackageResponse, SkillDecodeError> decode(const QByteArray& body);
};

std::optional<SkillCatalogItem> skillCatalogItemFromJson(const QJsonObject& object);
