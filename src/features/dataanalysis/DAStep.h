#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One step of a server-side analysis: its kind as the service names it ("sql_gen", "done",
// "error", or a Chinese stage name), its state, its detail and a short result line.
struct DAStep {
  QUuid id = QUuid::createUuid();
  QString name;
  QString status;
  QString content;
  QString summary;

  bool operator==(const DAStep&) const = default;

  // A step of the detail array a status reply carries in its last step's content: "name",
  // "status", "detail"; none without a name.
  static std::optional<DAStep> fromDetailItem(const QJsonObject& item);
  // A step of the status reply's own list: "step", "status", "content", "summary".
  static DAStep fromStatusStep(const QJsonObject& step);

  // The stored form; every key is required when reading.
  QJsonObject toJson() const;
  static std::optional<DAStep> fromJson(const QJsonObject& object);
};
