#pragma once

#include "chat/engine/ConfirmOutcome.h"

#include <QHash>
#include <QObject>
#include <QString>

// What the user decided on the cards of the replies, by card. The engine owns one book for the
// signed-in user and keeps it in a file beside the session caches, so a card drawn again (a
// recycled row, a rebuilt chat column, a session shown again, the next launch) starts from its
// outcome and a settled card never offers its buttons again.
class CardOutcomes : public QObject {
  Q_OBJECT

 public:
  struct Confirm {
    enum class State { pending, loading, succeeded, failed, cancelled, expired };
    State state = State::pending;
    QString message;  // the service's answer, or the reason to retry
    bool settled() const { return state != State::pending && state != State::loading; }
    friend bool operator==(const Confirm&, const Confirm&) = default;
  };
  struct FileChange {
    enum class State { pending, undoing, undone, kept, failed };
    State state = State::pending;
    friend bool operator==(const FileChange&, const FileChange&) = default;
  };

  // Without a file the book lives in memory only.
  explicit CardOutcomes(QString filePath = {}, QObject* parent = nullptr);

  // A confirmation is its handle at the service: the same request keeps its handle through a
  // reload of history, while message and block ids may be made anew.
  static QString confirmKey(const QString& handleId);
  // A file-change card is its snapshot; without one, its message and block.
  static QString fileChangeKey(const QString& snapshotId, const QString& messageId,
                               const QString& blockId);
  // A card is its message and its block: block ids are unique only within a message.
  static QString cardKey(const QString& messageId, const QString& blockId);
  // The outcome a reply of the service leaves a confirmation in.
  static Confirm afterReply(const ConfirmOutcome& outcome);

  Confirm confirm(const QString& key) const { return confirms_.value(key); }
  void setConfirm(const QString& key, const Confirm& outcome);
  FileChange fileChange(const QString& key) const { return fileChanges_.value(key); }
  void setFileChange(const QString& key, const FileChange& outcome);
  // Forgets every outcome (a sign-out), the file too.
  void clear();

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  void load();
  void save() const;

  QString filePath_;
  QHash<QString, Confirm> confirms_;
  QHash<QString, FileChange> fileChanges_;
};
