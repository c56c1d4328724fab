#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One finished generation of the user's design history, as the design service delivers it.
struct DesignHistoryItem {
  QString id;
  // The name of the capability that produced it.
  QString capabilityName;
  // The address of the result.
  QString outputUrl;
  std::optional<QStringList> outputUrls;
  // The address of a smaller picture of the result.
  std::optional<QString> thumbnailUrl;

  bool operator==(const DesignHistoryItem&) const = default;
};
