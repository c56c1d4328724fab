#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// What the user decided on the cards of a list's replies, by card. The list drops rows far
// from view and builds them again, so a card's outcome is kept here and a rebuilt card starts
// from it; a reply to a card whose view is gone is still recorded.
class ChatCardOutcomes : public QObject {
  Q_OBJECT

 public:
  struct Confirm {
    enum class State { pending, loading, succeeded, failed, cancelled, expired };
    State state = State::pending;
    QString message;  // the service's answer, or the reason to retry
    friend bool operator==(const Confirm&, const Confirm&) = default;
  };
  struct FileChange {
    enum class State { pending, undoing, undone, kept, failed };
    State state = State::pending;
    friend bool operator==(const FileChange&, const FileChange&) = default;
  };

  // A card is its message and its block: block ids are unique only within a message.
  static QString cardKey(const QString& messageId, const QString& blockId);

  Confirm confirm(const QString& key) const { return confirms_.value(key); }
  void setConfirm(const QString& key, const Confirm& outcome);
  FileChange fileChange(const QString& key) const { return fileChanges_.value(key); }
  void setFileChange(const QString& key, const FileChange& outcome);

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  QHash<QString, Confirm> confirms_;
  QHash<QString, FileChange> fileChanges_;
};
