#pragma once

// The key objects the tests have the fake service send: the fields every key has, its prefix
// "tq_k<id>", and any others a case adds.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

inline QJsonObject cliKeyJson(int id, const QString& status, const QString& label,
                              const QStringList& scopes, const QJsonObject& extra = {}) {
  QJsonObject key{{"keyId", id},
                  {"status", status},
                  {"keyPrefix", QStringLiteral("tq_k%1").arg(id)},
                  {"label", label},
                  {"scopes", QJsonArray::fromStringList(scopes)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) key.insert(it.key(), it.value());
  return key;
}
