#pragma once

#include "chat/engine/ConfirmOutcome.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

class CardOutcomesWriter;
class ConfigManager;
struct ChatMessage;
struct ContentBlock;

// What the user decided on the cards of the replies, by card. There is one book per account and
// team (the signed-in user's union id and the tenant), each in its own file in the
// application-support folder, outside the session caches that a sign-out or a team switch
// empties: a card drawn again (a recycled row, a rebuilt chat column, a session shown again, the
// next launch, the same account back after a sign-out or a switch, the service's history copy
// of a streamed card) starts from its outcome and a settled card never offers its buttons again,
// while another account reads nothing of it. The book follows the account the configuration
// names at each use; while nobody is signed in it keeps what it is told in memory only.
//
// The book is written whole, off the main thread, on an ordered worker of its own; a book read
// from disk waits for the writes queued before. The rounds it keeps are bounded
// (`keptRoundSessions`, `keptRoundBytes`); its decisions are never dropped.
class CardOutcomes : public QObject {
  Q_OBJECT

 public:
  struct Confirm {
    // `unrecorded` is only ever shown, never kept: a card from the service's history that this
    // book has no decision for and that may no longer wait.
    enum class State { pending, loading, succeeded, failed, cancelled, expired, unrecorded };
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

  // The rounds of at most this many sessions are kept, those that kept one last.
  static constexpr int keptRoundSessions = 100;
  // And at most this many bytes of their tool results and file-change cards: past it the
  // oldest session's go first, and within a session its oldest tool results, then its oldest
  // file-change cards.
  static constexpr qint64 keptRoundBytes = qint64(1) << 20;

  // Without a folder or a configuration the book lives in memory only.
  explicit CardOutcomes(QString supportFolder = {}, const ConfigManager* config = nullptr,
                        QObject* parent = nullptr);
  // Waits for the writes this book queued.
  ~CardOutcomes() override;
  // The folder of the books in the application-support folder.
  static QString folderIn(const QString& supportFolder);

  // A confirmation is what the service calls it and what it asks for: its handle within its
  // session and the fingerprint of its action (`ConfirmActionEvent::fingerprint`), so its
  // streamed copy and its history copy are one card whatever message id, block or page each
  // comes in, and a handle given again for another action is another card, undecided. A
  // file-change card is its snapshot. A held-changes card is its run's store, whose own record
  // keeps the decision (none here).
  static QString confirmKey(const QString& sessionId, const QString& handleId,
                            const QString& fingerprint);
  static QString fileChangeKey(const QString& sessionId, const QString& snapshotId);
  static QString heldChangesKey(const QString& storeId);
  // The key of a card block; empty for a block that is no card.
  static QString keyOf(const ContentBlock& block);
  // A copy `row` of a reply (the service's history row) that takes the place of the copy
  // `local` keeps what only this app knows of the reply's cards: a confirmation that streamed
  // here is no mere history copy (it may still wait for the user), and a file-change or
  // held-changes card that the row does not carry stays after the row's blocks.
  static void keepLocalCards(const ChatMessage& local, ChatMessage& row);
  // The block id of the `ordinal`-th confirmation card (from 0) of the service's message
  // `serverMsgId`, as its history rows give it back.
  static QString historyCardBlockId(const QString& serverMsgId, int ordinal);
  // The outcome a reply of the service leaves a confirmation in.
  static Confirm afterReply(const ConfirmOutcome& outcome);
  // Whether a card with no decision in the book still waits for the user: one streamed here
  // does (until its time limit), one from the history only on the session's newest reply and
  // within its time limit counted on this clock; a history card without a limit, or from a row
  // with no time or a time after `now`, may have been answered anywhere.
  static bool mayWait(const ContentBlock& block, bool onNewestReply, const QDateTime& now);

  // Whose book is open now: its file, empty while nobody is signed in.
  QString owner() const;

  Confirm confirm(const QString& key) const;
  // What the card shows: its decision, else pending when it may wait, else unrecorded.
  Confirm shown(const ContentBlock& block, bool onNewestReply, const QDateTime& now) const;
  void setConfirm(const QString& key, const Confirm& outcome);
  // The same for the book of `owner` (taken with owner() when the request went out): a reply
  // that lands after a sign-out or a switch is kept for the account that asked, not for the one
  // signed in now.
  void setConfirm(const QString& key, const Confirm& outcome, const QString& owner);
  FileChange fileChange(const QString& key) const;
  void setFileChange(const QString& key, const FileChange& outcome);

  // What a finished reply of `sessionId` did that the service's history does not carry: the
  // results of its tool calls (the gists of its steps), by the service's tool id, and its
  // file-change and held-changes cards, with the reply's service id and tool ids they belong
  // to. Kept in the book, so the reply drawn again from the history after a sign-out, a team
  // switch or on another launch shows them to the account that made it.
  void keepRound(const QString& sessionId, const ChatMessage& reply);
  // `messages` of `sessionId` with what the book kept of their rounds: a tool step without a
  // result takes the kept one, a reply without its file-change or held-changes card takes it
  // back.
  QList<ChatMessage> withKeptRounds(const QString& sessionId, QList<ChatMessage> messages) const;
  // Blocks until the writes queued so far are on disk; for tests, benchmarks and the app's end.
  void waitForWrites() const;

 Q_SIGNALS:
  void changed(const QString& key);

 private:
  // A file-change or held-changes card: the cards only this app drew.
  struct KeptFileCard {
    QString serverMsgId;
    QStringList toolIds;
    QJsonObject block;  // ContentBlockRecord
    qint64 bytes = 0;   // what it takes in the file, about
  };
  struct KeptSession {
    QHash<QString, QString> toolResults;
    QStringList toolOrder;          // the tool ids, oldest first
    QList<KeptFileCard> fileCards;  // oldest first
    quint64 touched = 0;            // the book's count of kept rounds when it last kept one
    qint64 bytes = 0;               // what its entries take in the file, about
  };
  struct Book {
    QHash<QString, Confirm> confirms;
    QHash<QString, FileChange> fileChanges;
    QHash<QString, KeptSession> rounds;
    quint64 lastTouch = 0;
  };
  // What a book of an earlier build held under its keys (session, message, block and handle,
  // joined by line breaks), and the links it made between a streamed card and its history copy;
  // and the decisions of a later build kept by a card's order under its handle.
  struct EarlierEntries {
    QHash<QString, Confirm> confirms;
    QHash<QString, FileChange> fileChanges;
    QHash<QString, QString> links;
    QHash<QString, Confirm> byOrder;
    bool isEmpty() const {
      return confirms.isEmpty() && fileChanges.isEmpty() && byOrder.isEmpty();
    }
  };

  // Opens the book of the account signed in now, when that changed.
  void follow() const;
  // Reads the file once the writes queued before are done.
  Book read(const QString& path, EarlierEntries* earlier = nullptr) const;
  static Book parse(const QByteArray& bytes, EarlierEntries* earlier);
  static QByteArray encode(const Book& book);
  // Queues the book's write; `afterWrite` runs on the worker once the file holds it.
  void write(const QString& path, const Book& book, std::function<void()> afterWrite = {}) const;
  void save() const;
  // Drops the rounds past the bound, the oldest first.
  static void trimRounds(Book& book);
  // Files the entries of earlier builds under the cards' keys, the action each asks for read
  // from the session's cached messages. A card found there by its message and block takes its
  // decision; otherwise a decision is carried over only where the session holds a single action
  // under that handle, never by position alone.
  void mapEarlier(Book& book, const EarlierEntries& earlier) const;
  // Takes over the book of an earlier build at `path` into the open book, once.
  void takeOver(const QString& path, const QString& what) const;

  QString supportFolder_;
  const ConfigManager* config_ = nullptr;
  mutable QString identity_;  // the union id and the tenant the open book is for
  mutable QString owner_;
  mutable Book book_;
  mutable bool legacyChecked_ = false;
  std::unique_ptr<CardOutcomesWriter> writer_;
};
