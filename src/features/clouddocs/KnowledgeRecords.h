#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One passage of a document that a knowledge answer cites.
struct KnowledgeSourceChunk {
  QString docId;
  QString docTitle;
  QString category;
  qint64 chunkIndex = 0;
  QString contentPreview;
  std::optional<QString> feishuUrl;

  // "<docId>_<chunkIndex>", by which lists tell passages apart.
  QString id() const;
  static std::optional<KnowledgeSourceChunk> fromJSON(const QJsonObject& object);
  QJsonObject toJSON() const;

  friend bool operator==(const KnowledgeSourceChunk&, const KnowledgeSourceChunk&) = default;
};

// One message of the knowledge conversation: a question ("user") or an answer.
struct KnowledgeMessage {
  QString id;
  QString role;
  QString content;
  std::optional<QList<KnowledgeSourceChunk>> sourceChunks;
  std::optional<qint64> retrievalHit;
  std::optional<QString> cursor;

  bool isUser() const { return role == QLatin1String("user"); }
  // A stored message; none when a required key is missing or any key has another type.
  static std::optional<KnowledgeMessage> fromJSON(const QJsonObject& object);
  QJsonObject toJSON() const;
  // A message made in the app, with a fresh upper-case UUID as its id.
  static KnowledgeMessage local(const QString& role, const QString& content);

  friend bool operator==(const KnowledgeMessage&, const KnowledgeMessage&) = default;
};
