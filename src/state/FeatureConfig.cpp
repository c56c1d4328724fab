#include "state/FeatureConfig.h"

#include "core/JsonRead.h"

#include <QJsonDocument>

const FeatureConfig& FeatureConfig::empty() {
  static const FeatureConfig config;
  return config;
}

QByteArray FeatureConfig::toCacheData() const {
  QJsonObject flags;
  for (auto it = features.cbegin(); it != features.cend(); ++it) flags.insert(it.key(), it.value());
  QJsonObject strings;
  for (auto it = stringConfigs.cbegin(); it != stringConfigs.cend(); ++it)
    strings.insert(it.key(), it.value());
  QJsonObject prompts;
  for (auto it = designQuickPrompts.cbegin(); it != designQuickPrompts.cend(); ++it)
    prompts.insert(it.key(), QJsonArray::fromStringList(it.value()));
  const QJsonObject root{
      {QStringLiteral("features"), flags},
      {QStringLiteral("stringConfigs"), strings},
      {QStringLiteral("designQuickPrompts"), prompts},
      {QStringLiteral("starterSuggestions"), QJsonArray::fromStringList(starterSuggestions)},
  };
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<FeatureConfig> FeatureConfig::fromCacheData(const QByteArray& data) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(data);
  if (!root) return std::nullopt;
  FeatureConfig config;
  // A whole key of the wrong type reads as empty; the entries inside must all fit their type.
  if (const auto flags = JsonRead::object(*root, QStringLiteral("features"))) {
    bool valid = true;
    QMap<QString, bool> read;
    for (auto it = flags->constBegin(); it != flags->constEnd() && valid; ++it) {
      valid = it.value().isBool();
      read.insert(it.key(), it.value().toBool());
    }
    if (valid) config.features = read;
  }
  if (const auto strings = JsonRead::object(*root, QStringLiteral("stringConfigs"))) {
    bool valid = true;
    QMap<QString, QString> read;
    for (auto it = strings->constBegin(); it != strings->constEnd() && valid; ++it) {
      valid = it.value().isString();
      read.insert(it.key(), it.value().toString());
    }
    if (valid) config.stringConfigs = read;
  }
  if (const auto prompts = JsonRead::object(*root, QStringLiteral("designQuickPrompts"))) {
    bool valid = true;
    QMap<QString, QStringList> read;
    for (auto it = prompts->constBegin(); it != prompts->constEnd() && valid; ++it) {
      const auto list = JsonRead::stringList(it.value());
      valid = list.has_value();
      if (list) read.insert(it.key(), *list);
    }
    if (valid) config.designQuickPrompts = read;
  }
  config.starterSuggestions =
      JsonRead::stringList(*root, QStringLiteral("starterSuggestions")).value_or(QStringList());
  return config;
}
