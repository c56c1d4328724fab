#pragma once

#include "chat/engine/ConfirmOutcome.h"

#include <QHash>
#include <QObject>
#include <QString>

struct ContentBlock;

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
  // The book's file in the application-support folder, beside the session caches.
  static QString fileIn(const QString& supportFolder);

  // A card is its session, its message and its block as well as the service's handle (or
  // snapshot): a service may give two cards one handle, and a card whose outcome was never
  // recorded must offer its buttons.
  static QString confirmKey(const QString& sessionId, const QString& messageId,
                            const QString& blockId, const QString& handleId);
  static QString fileChangeKey(const QString& sessionId, const QString& messageId,
                               const QString& blockId, const QString& snapshotId);
  // The key of a card block: where it arrived, else the message it is shown in (a card the
  // engine did not place); empty for a block that is no card.
  static QString keyOf(const ContentBlock& block, const QString& shownMessageId);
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
