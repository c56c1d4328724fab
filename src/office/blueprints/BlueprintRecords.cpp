#include "office/blueprints/BlueprintRecords.h"

#include <QJsonArray>

QJsonObject BlueprintSessionSummary::toJson() const {
  return PresentationRecords::summaryJson(*this, QStringLiteral("pageCount"),
                                          &BlueprintSessionSummary::pageCount);
}

std::optional<BlueprintSessionSummary> BlueprintSessionSummary::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  std::optional<BlueprintSessionSummary> summary = PresentationRecords::readSummary(
      value.toObject(), QStringLiteral("pageCount"), &BlueprintSessionSummary::pageCount);
  if (summary && summary->pageCount < 0) return std::nullopt;
  return summary;
}
