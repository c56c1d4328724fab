#pragma once

#include "chat/engine/ConfirmOutcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class ConfigManager;
struct ContentBlock;

// What the user decided on the cards of the replies, by card. There is one book per account and
// team (the signed-in user's union id and the tenant), each in its own file in the
// application-support folder, outside the session caches that a sign-out or a team switch
// empties: a card drawn again (a recycled row, a rebuilt chat column, a session shown again, the
// next launch, the same account back after a sign-out or a switch) starts from its outcome and a
// settled card never offers its buttons again, while another account reads nothing of it. The
// book follows the account the configuration names at each use; while nobody is signed in it
// keeps what it is told in memory only.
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

  // Without a folder or a configuration the book lives in memory only.
  explicit CardOutcomes(QString supportFolder = {}, const ConfigManager* config = nullptr,
                        QObject* parent = nullptr);
  // The folder of the books in the application-support folder.
  static QString folderIn(const QString& supportFolder);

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
  // The block id of the `ordinal`-th confirmation card (from 0) of the service's message
  // `serverMsgId`, as its history rows give it back.
  static QString historyCardBlockId(const QString& serverMsgId, int ordinal);
  // The outcome a reply of the service leaves a confirmation in.
  static Confirm afterReply(const ConfirmOutcome& outcome);

  // Whose book is open now: its file, empty while nobody is signed in.
  QString owner() const;

  Confirm confirm(const QString& key) const;
  void setConfirm(const QString& key, const Confirm& outcome);
  // The same for the book of `owner` (taken with owner() when the request went out): a reply
  // that lands after a sign-out or a switch is kept for the account that asked, not for the one
  // signed in now.
  void setConfirm(const QString& key, const Confirm& outcome, const QString& owner);
  FileChange fileChange(const QString& key) const;
  void setFileChange(const QString& key, const FileChange& outcome);
  // The cards of a finished reply are the service's message `serverMsgId` now: the history's
  // copies of those cards (historyCardBlockId) share their outcomes with the cards as they
  // streamed, `blocks` of the message `messageId`.
  void linkServerMessage(const QString& sessionId, const QString& messageId,
                         const QString& serverMsgId, const QList<ContentBlock>& blocks);

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  struct Book {
    QHash<QString, Confirm> confirms;
    QHash<QString, FileChange> fileChanges;
    // Both ways: a streamed card's key and its history copy's.
    QHash<QString, QString> links;
  };

  // Opens the book of the account signed in now, when that changed.
  void follow() const;
  static Book read(const QString& path);
  static void write(const QString& path, const Book& book);
  void save() const;
  // Records one outcome in `book`, under the card's linked key too; the keys that changed.
  static QStringList record(Book& book, const QString& key, const Confirm& outcome);

  QString supportFolder_;
  const ConfigManager* config_ = nullptr;
  mutable QString identity_;  // the union id and the tenant the open book is for
  mutable QString owner_;
  mutable Book book_;
  mutable bool legacyChecked_ = false;
};
