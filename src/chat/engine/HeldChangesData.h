#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QJsonValue;

// The payload of a held-changes card: the store of a sandboxed run that keeps the changes the
// user's own tools would later run (their programs, git metadata, start-up entries, commands
// on PATH, hidden entries of the home), the card's title and each change as the action's reply
// listed it. The store on this computer, not this record, says whether they were decided.
struct HeldChangesData {
  struct Change {
    QString path;    // absolute
    QString change;  // "新建", "修改", "改权限", "删除"
    QString kind;    // "你的程序", …
    QString why;
    friend bool operator==(const Change&, const Change&) = default;
  };

  QString id;  // the store's id: 32 lowercase hexadecimal digits
  QString title;
  QList<Change> changes;

  // The title a reply that names none gets.
  static QString defaultTitle();
  // Whether `id` can name a store: anything else never reaches the store's folder.
  static bool isStoreId(const QString& id);
  // The `held_changes` object of an action's reply, or the record's own form (the same keys);
  // none when its id is missing or no store id, or it lists no change with a path.
  static std::optional<HeldChangesData> fromJson(const QJsonValue& value);
  // The held changes a tool's reply text carries; none for a text that is no JSON object or
  // whose `held_changes` does not read.
  static std::optional<HeldChangesData> fromReply(const QString& reply);
  QJsonObject toJson() const;

  friend bool operator==(const HeldChangesData&, const HeldChangesData&) = default;
};
