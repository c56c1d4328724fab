#pragma once

#include <QString>
#include <QUuid>

#include <optional>

class QJsonObject;

// One billed call of today; `id` is made anew whenever a record is read.
struct ApiCallRecord {
  QUuid id;
  QString calledAt;  // "yyyy-MM-dd HH:mm:ss" as the service writes it
  QString category;
  QString modelOrType;
  QString businessModule;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
  qint64 force = 0;
  double cny = 0;
  QString detailLabel;
  QString typeLabel;

  // From a record of the transactions reply (camel-case keys); none without a text
  // "calledAt".
  static std::optional<ApiCallRecord> fromJson(const QJsonObject& json);

  // The first non-empty of detailLabel, typeLabel and modelOrType; "未知" without one.
  QString displayTitle() const;
  // "MM-dd HH:mm" out of calledAt, or calledAt unchanged when it has another shape.
  QString displayTime() const;

  friend bool operator==(const ApiCallRecord&, const ApiCallRecord&) = default;
};
