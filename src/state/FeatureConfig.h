#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QByteArray;

// A tenant's remote configuration: flags, string settings, the design centre's quick
// prompts and the starter suggestions of an empty chat. An immutable value.
struct FeatureConfig {
  QMap<QString, bool> features;
  QMap<QString, QString> stringConfigs;
  QMap<QString, QStringList> designQuickPrompts;
  QStringList starterSuggestions;

  static const FeatureConfig& empty();

  // The cache form kept in the user-defaults store (camel-case keys, all four written).
  QByteArray toCacheData() const;
  // Lenient per key; none when the data is not a JSON object.
  static std::optional<FeatureConfig> fromCacheData(const QByteArray& data);

  friend bool operator==(const FeatureConfig&, const FeatureConfig&) = default;
};
