#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A place inside a cloud document: a comment thread or a block of the body.
struct CloudDocAnchor {
  enum class Kind { thread, block };
  Kind kind = Kind::thread;
  QString value;

  // "thread" or "block", as the page address and the notification name it.
  QString name() const;
  // "thread=<value>", "block=<value>"; "-" for none.
  static QString logText(const std::optional<CloudDocAnchor>& anchor);
  // From a name and a value; none for an empty value or another name.
  static std::optional<CloudDocAnchor> fromName(const QString& name, const QString& value);

  friend bool operator==(const CloudDocAnchor&, const CloudDocAnchor&) = default;
};

// One mention of the user in a cloud document.
struct DocMention {
  QString mentionId;
  QString docId;
  QString docTitle;
  QString actorUid;
  std::optional<QString> actorName;
  QString source;  // "comment", "body", or what the service said
  QString tenantCode;
  std::optional<QString> threadId;
  std::optional<QString> blockId;
  QString snippet;
  bool read = false;
  std::optional<QString> createdAt;

  // A list item of the service; none without a text mention id, document id and source.
  static std::optional<DocMention> fromJSON(const QJsonObject& item);
  // A pushed "mention" frame: the tenant is required too, the mention is unread and made now.
  static std::optional<DocMention> fromPushFrame(const QJsonObject& frame);
  // A "comment" mention points at its thread, a "body" mention at its block.
  std::optional<CloudDocAnchor> anchor() const;

  friend bool operator==(const DocMention&, const DocMention&) = default;
};

// One document that someone shared with the user.
struct SharedDoc {
  QString docId;
  QString title;
  QString ownerUid;
  std::optional<QString> ownerName;
  std::optional<QString> updatedAt;
  bool read = true;

  static std::optional<SharedDoc> fromJSON(const QJsonObject& item);

  friend bool operator==(const SharedDoc&, const SharedDoc&) = default;
};

// The inbox's kinds of request, each with its own generation.
enum class InboxRequestDomain { mentions, shared, spaces, spaceDocs };

// The generation counters by which a reply that a newer request or a tenant switch overtook
// is told apart; they only grow.
struct InboxGenerations {
  QHash<InboxRequestDomain, qint64> counters;

  qint64 bump(InboxRequestDomain domain);
  void bumpAll();
  bool isCurrent(InboxRequestDomain domain, qint64 generation) const;
};
