#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace JsonRead {

// The records of the array `json` that `Record::fromJson` reads; entries that are no objects
// or do not read are left out.
template <typename Record>
QList<Record> records(const QJsonValue& json) {
  QList<Record> read;
  for (const QJsonValue& entry : json.toArray()) {
    if (!entry.isObject()) continue;
    if (std::optional<Record> record = Record::fromJson(entry.toObject())) read.append(*record);
  }
  return read;
}

}  // namespace JsonRead
