#include "chat/sessions/ModelLibrary.h"

#include "core/JsonRead.h"

namespace {

// A non-empty string at `key`, else `fallback`.
QString modelsTextOr(const QJsonObject& object, const QString& key, const QString& fallback) {
  const QString value = JsonRead::stringOr(object, key);
  return value.isEmpty() ? fallback : value;
}

ThinkingControl modelsThinkingControl(const QString& raw) {
  if (raw == QLatin1String("effort")) return ThinkingControl::effort;
  if (raw == QLatin1String("always_on")) return ThinkingControl::alwaysOn;
  return ThinkingControl::toggle;
}

}  // namespace

std::optional<ModelLibrary> ModelLibrary::parse(const QJsonObject& reply) {
  if (reply.isEmpty()) return std::nullopt;
  const std::optional<QList<QJsonObject>> entries =
      JsonRead::objectList(reply.value(QStringLiteral("models")));
  if (!entries) return std::nullopt;

  ModelLibrary library;
  QSet<QString> known;
  for (const QJsonObject& entry : *entries) {
    if (std::optional<SelectableModel> model = parseModel(entry)) {
      known.insert(model->model);
      library.models.append(std::move(*model));
    }
  }
  if (const auto vendorEntries = JsonRead::objectList(reply.value(QStringLiteral("vendors"))))
    for (const QJsonObject& entry : *vendorEntries)
      if (std::optional<ModelVendorGroup> group = parseVendor(entry, known))
        library.vendors.append(std::move(*group));
  library.defaultModel = JsonRead::stringOr(reply, QStringLiteral("default_model"));
  return library;
}

std::optional<SelectableModel> ModelLibrary::parseModel(const QJsonObject& entry) {
  const QString id = JsonRead::stringOr(entry, QStringLiteral("model"));
  if (id.isEmpty()) return std::nullopt;
  return SelectableModel{
      .model = id,
      .name = modelsTextOr(entry, QStringLiteral("name"), id),
      .tag = JsonRead::stringOr(entry, QStringLiteral("tag")),
      .isDefault = JsonRead::boolean(entry, QStringLiteral("is_default")).value_or(false),
      .vendor = JsonRead::stringOr(entry, QStringLiteral("vendor")),
      .thinkingControl =
          modelsThinkingControl(JsonRead::stringOr(entry, QStringLiteral("thinking_control"))),
  };
}

std::optional<ModelVendorGroup> ModelLibrary::parseVendor(const QJsonObject& entry,
                                                          const QSet<QString>& knownModels) {
  const QString vendor = JsonRead::stringOr(entry, QStringLiteral("vendor"));
  if (vendor.isEmpty()) return std::nullopt;
  QStringList models;
  for (const QString& id :
       JsonRead::stringList(entry, QStringLiteral("models")).value_or(QStringList()))
    if (knownModels.contains(id)) models.append(id);
  if (models.isEmpty()) return std::nullopt;
  return ModelVendorGroup{vendor, modelsTextOr(entry, QStringLiteral("name"), vendor), models};
}
