#include "chat/engine/CardOutcomes.h"

#include "chat/engine/ContentBlock.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/Sha256.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

CardOutcomes::CardOutcomes(QString supportFolder, const ConfigManager* config, QObject* parent)
    : QObject(parent), supportFolder_(std::move(supportFolder)), config_(config) {}

QString CardOutcomes::folderIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/cardOutcomes");
}

namespace {

const QString kConfirmKind = QStringLiteral("confirm");
const QString kFileChangeKind = QStringLiteral("file");
constexpr qsizetype kKeyParts = 5;

QString outcomeKey(const QString& kind, const QString& sessionId, const QString& messageId,
                   const QString& blockId, const QString& handleId) {
  return QStringList{kind, sessionId, messageId, blockId, handleId}.join(u'\n');
}

// Keys of earlier builds named the handle or the snapshot alone; they would settle any card
// given the same handle again, so they are not read.
bool outcomeKeyIsCurrent(const QString& key, const QString& kind) {
  const QStringList parts = key.split(u'\n');
  return parts.size() == kKeyParts && parts.constFirst() == kind;
}

// Where the one book of earlier builds lay, inside the session caches.
QString legacyBookIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/sessionMessages/card-outcomes.json");
}

void logBook(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message);
}

}  // namespace

QString CardOutcomes::confirmKey(const QString& sessionId, const QString& messageId,
                                 const QString& blockId, const QString& handleId) {
  return outcomeKey(kConfirmKind, sessionId, messageId, blockId, handleId);
}

QString CardOutcomes::fileChangeKey(const QString& sessionId, const QString& messageId,
                                    const QString& blockId, const QString& snapshotId) {
  return outcomeKey(kFileChangeKind, sessionId, messageId, blockId, snapshotId);
}

QString CardOutcomes::keyOf(const ContentBlock& block, const QString& shownMessageId) {
  const QString& messageId = block.cardMessageId.isEmpty() ? shownMessageId : block.cardMessageId;
  if (block.confirmAction)
    return confirmKey(block.cardSessionId, messageId, block.id, block.confirmAction->handleId);
  if (block.fileChange)
    return fileChangeKey(block.cardSessionId, messageId, block.id, block.fileChange->handle.id);
  return {};
}

QString CardOutcomes::historyCardBlockId(const QString& serverMsgId, int ordinal) {
  return serverMsgId + QStringLiteral("#confirm-") + QString::number(ordinal);
}

CardOutcomes::Confirm CardOutcomes::afterReply(const ConfirmOutcome& outcome) {
  if (outcome.ok) return {.state = Confirm::State::succeeded, .message = outcome.message};
  return {.state = outcome.cardState == ConfirmCardState::resolved ? Confirm::State::failed
                                                                   : Confirm::State::pending,
          .message = outcome.message};
}

QString CardOutcomes::owner() const {
  follow();
  return owner_;
}

CardOutcomes::Confirm CardOutcomes::confirm(const QString& key) const {
  follow();
  return book_.confirms.value(key);
}

CardOutcomes::FileChange CardOutcomes::fileChange(const QString& key) const {
  follow();
  return book_.fileChanges.value(key);
}

QStringList CardOutcomes::record(Book& book, const QString& key, const Confirm& outcome) {
  QStringList changed;
  for (const QString& card : {key, book.links.value(key)}) {
    if (card.isEmpty()) continue;
    const Confirm before = book.confirms.value(card);
    // A settled card stays settled: a late answer of a second request does not reopen it.
    if (before == outcome || (before.settled() && !outcome.settled())) continue;
    book.confirms.insert(card, outcome);
    changed.append(card);
  }
  return changed;
}

void CardOutcomes::setConfirm(const QString& key, const Confirm& outcome) {
  follow();
  const QStringList keys = record(book_, key, outcome);
  if (keys.isEmpty()) return;
  if (outcome.settled()) save();
  for (const QString& card : keys) Q_EMIT changed(card);
}

void CardOutcomes::setConfirm(const QString& key, const Confirm& outcome, const QString& owner) {
  if (owner == this->owner()) {
    setConfirm(key, outcome);
    return;
  }
  // The account that asked has gone; its own book keeps the answer for its return.
  if (owner.isEmpty() || !outcome.settled()) return;
  Book theirs = read(owner);
  if (!record(theirs, key, outcome).isEmpty()) write(owner, theirs);
}

void CardOutcomes::setFileChange(const QString& key, const FileChange& outcome) {
  follow();
  if (book_.fileChanges.value(key) == outcome) return;
  book_.fileChanges.insert(key, outcome);
  if (outcome.state != FileChange::State::undoing) save();
  Q_EMIT changed(key);
}

void CardOutcomes::linkServerMessage(const QString& sessionId, const QString& messageId,
                                     const QString& serverMsgId,
                                     const QList<ContentBlock>& blocks) {
  if (serverMsgId.isEmpty()) return;
  follow();
  bool linked = false;
  int ordinal = 0;
  for (const ContentBlock& block : blocks) {
    if (!block.confirmAction) continue;
    const QString streamed = keyOf(block, messageId);
    const QString kept =
        confirmKey(sessionId, serverMsgId, historyCardBlockId(serverMsgId, ordinal++),
                   block.confirmAction->handleId);
    if (streamed == kept || book_.links.value(streamed) == kept) continue;
    book_.links.insert(streamed, kept);
    book_.links.insert(kept, streamed);
    linked = true;
    // Decided before the reply was finished: the history's copy starts from it.
    if (const Confirm decided = book_.confirms.value(streamed); decided.settled())
      record(book_, kept, decided);
  }
  if (linked) save();
}

void CardOutcomes::follow() const {
  const QString unionId = config_ ? config_->userUnionId().value_or(QString()) : QString();
  const QString identity = supportFolder_.isEmpty() || unionId.isEmpty()
                               ? QString()
                               : unionId + u'\n' + config_->tenantCode().value_or(QString());
  // Asked at every draw of a card: the file name is made only when the account changed.
  if (identity == identity_) return;
  identity_ = identity;
  const QString owner = identity.isEmpty()
                            ? QString()
                            : folderIn(supportFolder_) + QLatin1Char('/') +
                                  sha256HexPrefix(identity, 32) + QStringLiteral(".json");
  if (owner == owner_) return;
  owner_ = owner;
  book_ = owner.isEmpty() ? Book{} : read(owner);
  if (owner.isEmpty() || legacyChecked_) return;
  // The single book of an earlier build belongs to whoever is signed in at its first launch:
  // the sign-out or switch that would have handed the app to another account emptied it.
  legacyChecked_ = true;
  const QString legacy = legacyBookIn(supportFolder_);
  if (!QFileInfo::exists(legacy)) return;
  const Book earlier = read(legacy);
  for (auto it = earlier.confirms.cbegin(); it != earlier.confirms.cend(); ++it)
    if (!book_.confirms.contains(it.key())) book_.confirms.insert(it.key(), *it);
  for (auto it = earlier.fileChanges.cbegin(); it != earlier.fileChanges.cend(); ++it)
    if (!book_.fileChanges.contains(it.key())) book_.fileChanges.insert(it.key(), *it);
  save();
  QFile::remove(legacy);
  logBook(QStringLiteral("card outcomes moved out of the session caches"));
}

CardOutcomes::Book CardOutcomes::read(const QString& path) {
  Book book;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return book;
  const std::optional<QJsonObject> root = JsonRead::parseObject(file.readAll());
  if (!root) return book;
  const QJsonObject confirms = root->value(QStringLiteral("confirms")).toObject();
  for (auto it = confirms.begin(); it != confirms.end(); ++it) {
    if (!outcomeKeyIsCurrent(it.key(), kConfirmKind)) continue;
    const QJsonObject entry = it.value().toObject();
    const int state = entry.value(QStringLiteral("state")).toInt(-1);
    // Only settled outcomes are kept; anything else in the file is damage and is skipped.
    if (state < int(Confirm::State::succeeded) || state > int(Confirm::State::expired)) continue;
    book.confirms.insert(it.key(), {.state = Confirm::State(state),
                                    .message = entry.value(QStringLiteral("message")).toString()});
  }
  const QJsonObject changes = root->value(QStringLiteral("file_changes")).toObject();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (!outcomeKeyIsCurrent(it.key(), kFileChangeKind)) continue;
    const int state = it.value().toInt(-1);
    if (state < int(FileChange::State::undone) || state > int(FileChange::State::failed)) continue;
    book.fileChanges.insert(it.key(), {.state = FileChange::State(state)});
  }
  const QJsonObject links = root->value(QStringLiteral("links")).toObject();
  for (auto it = links.begin(); it != links.end(); ++it) {
    const QString other = it.value().toString();
    if (!outcomeKeyIsCurrent(it.key(), kConfirmKind) || !outcomeKeyIsCurrent(other, kConfirmKind))
      continue;
    book.links.insert(it.key(), other);
    book.links.insert(other, it.key());
  }
  return book;
}

void CardOutcomes::write(const QString& path, const Book& book) {
  QJsonObject confirms;
  for (auto it = book.confirms.cbegin(); it != book.confirms.cend(); ++it) {
    if (!it->settled()) continue;
    confirms.insert(it.key(), QJsonObject{{QStringLiteral("state"), int(it->state)},
                                          {QStringLiteral("message"), it->message}});
  }
  QJsonObject changes;
  for (auto it = book.fileChanges.cbegin(); it != book.fileChanges.cend(); ++it) {
    if (it->state == FileChange::State::pending || it->state == FileChange::State::undoing)
      continue;
    changes.insert(it.key(), int(it->state));
  }
  // Each pair once; reading puts back both ways.
  QJsonObject links;
  for (auto it = book.links.cbegin(); it != book.links.cend(); ++it)
    if (it.key() < *it) links.insert(it.key(), *it);
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("confirms"), confirms},
                                                     {QStringLiteral("file_changes"), changes},
                                                     {QStringLiteral("links"), links}})
                               .toJson(QJsonDocument::Compact);
  if (const std::optional<QString> failure = replaceFileAtomically(path, bytes))
    logBook(QStringLiteral("⚠️ card outcomes not saved: ") + *failure);
}

void CardOutcomes::save() const {
  if (!owner_.isEmpty()) write(owner_, book_);
}
