#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class QJsonObject;

// One document of the user's persona store that the next message refers to. Its identity is
// `uploadId`, the only field sent with a turn; the name and time are for rows and chips.
struct PersonaDocRef {
  qint64 uploadId = 0;
  QString fileName;
  // Last change as the service writes it ("2026-03-01T09:30:00Z"); display only.
  std::optional<QString> updatedAt;

  bool operator==(const PersonaDocRef&) const = default;

  // An element of the search answer ("uploadId", "fileName", "updatedAt"); none without an
  // integer id or a string name. An "updatedAt" that is not a string counts as absent.
  static std::optional<PersonaDocRef> fromJson(const QJsonObject& object);
};

// The upload ids, each once, in order of first appearance; none for an empty list, so a turn
// without references carries no key for them.
std::optional<QList<qint64>> personaDocUploadIds(const QList<PersonaDocRef>& refs);

// "更新于 " text of a row: every "T" becomes a space, then at most 16 characters are kept.
QString personaDocShortTime(const QString& updatedAt);
