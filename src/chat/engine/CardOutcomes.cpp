#include "chat/engine/CardOutcomes.h"

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ConfirmActionEvent.h"
#include "chat/engine/ContentBlock.h"
#include "chat/engine/ContentBlockRecord.h"
#include "chat/engine/MessageRecord.h"
#include "chat/engine/SessionCacheStore.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/Sha256.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

// The book's ordered worker: a book read from its file (the account back after a switch) waits
// for the writes queued before. Writes of one file queued while an earlier one still waits are
// made one: the newest book is encoded when its turn comes.
class CardOutcomesWriter {
 public:
  void write(const QString& path, std::function<QByteArray()> encode,
             std::function<void()> afterWrite) {
    bool queued = false;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      Pending& pending = pending_[path];
      queued = bool(pending.encode);
      pending.encode = std::move(encode);
      if (afterWrite) pending.afterWrite.append(std::move(afterWrite));
    }
    if (!queued) queue_.run([this, path] { writeNow(path); });
  }

  void waitForIdle() { queue_.waitForIdle(); }

 private:
  struct Pending {
    std::function<QByteArray()> encode;
    QList<std::function<void()>> afterWrite;
  };

  void writeNow(const QString& path) {
    Pending pending;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      pending = pending_.take(path);
    }
    if (!pending.encode) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const std::optional<QString> failure = replaceFileAtomically(path, pending.encode())) {
      AppLogger::shared().log(QStringLiteral("WebSocketChat"),
                              QStringLiteral("⚠️ card outcomes not saved: ") + *failure);
    } else {
      for (const std::function<void()>& after : std::as_const(pending.afterWrite)) after();
    }
    // The book's copy is let go on the window's thread: let go here, the main thread's next
    // change would write in place what this thread read, with nothing ordering the two.
    postToMain(QCoreApplication::instance(), [spent = std::move(pending.encode)] {});
  }

  std::mutex lock_;
  QHash<QString, Pending> pending_;
  // Last, so that it is destroyed first: its destructor waits for the queued writes.
  SerialQueue queue_{QStringLiteral("CardOutcomesWrites")};
};

CardOutcomes::CardOutcomes(QString supportFolder, const ConfigManager* config, QObject* parent)
    : QObject(parent),
      supportFolder_(std::move(supportFolder)),
      config_(config),
      writer_(std::make_unique<CardOutcomesWriter>()) {}

CardOutcomes::~CardOutcomes() {
  writer_->waitForIdle();
}

void CardOutcomes::waitForWrites() const {
  writer_->waitForIdle();
}

QString CardOutcomes::folderIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/cardOutcomes");
}

namespace {

const QString kConfirmKind = QStringLiteral("confirm");
const QString kFileChangeKind = QStringLiteral("file");
const QString kHeldChangesKind = QStringLiteral("held");
constexpr qsizetype kEarlierKeyParts = 5;

// A JSON array of the parts: no text a service chooses can make two keys one.
QString outcomeKey(const QJsonArray& parts) {
  return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

bool outcomeKeyIsCurrent(const QString& key, const QString& kind) {
  if (!key.startsWith(u'[')) return false;
  const QJsonArray parts = QJsonDocument::fromJson(key.toUtf8()).array();
  if (parts.isEmpty() || parts.first().toString() != kind) return false;
  // A confirmation names the action it asks for; one that names a number is a card's order
  // under its handle, kept by an earlier build.
  return kind != kConfirmKind || (parts.size() == 4 && parts.at(3).isString());
}

// The session and handle of a decision an earlier build kept by the card's order under its
// handle, and that order.
std::optional<std::tuple<QString, QString, int>> orderKeyParts(const QString& key) {
  if (!key.startsWith(u'[')) return std::nullopt;
  const QJsonArray parts = QJsonDocument::fromJson(key.toUtf8()).array();
  if (parts.size() != 4 || parts.at(0).toString() != kConfirmKind || !parts.at(1).isString() ||
      !parts.at(2).isString() || !parts.at(3).isDouble())
    return std::nullopt;
  return std::tuple{parts.at(1).toString(), parts.at(2).toString(), parts.at(3).toInt()};
}

// The keys of earlier builds: kind, session, message, block and handle joined by line breaks.
// Keys that named the handle or the snapshot alone would settle any card given the same handle
// again, so they are not read.
std::optional<QStringList> earlierKeyParts(const QString& key, const QString& kind) {
  QStringList parts = key.split(u'\n');
  if (parts.size() != kEarlierKeyParts || parts.constFirst() != kind) return std::nullopt;
  return parts;
}

// Where the one book of earlier builds lay, inside the session caches.
QString legacyBookIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/sessionMessages/card-outcomes.json");
}

QString bookFileIn(const QString& supportFolder, const QString& identity) {
  return CardOutcomes::folderIn(supportFolder) + QLatin1Char('/') + sha256HexPrefix(identity, 32) +
         QStringLiteral(".json");
}

void logBook(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message);
}

// About what an entry of the kept rounds takes in the book's file.
qint64 keptToolBytes(const QString& toolId, const QString& result) {
  constexpr qint64 kEntryOverhead = 8;
  return toolId.toUtf8().size() * 2 + result.toUtf8().size() + kEntryOverhead;
}

// A card only this app draws, which no history row of the service carries by itself.
bool isLocalCard(const ContentBlock& block) {
  return block.fileChange || block.heldChanges;
}

qint64 keptCardBytes(const QString& serverMsgId, const QStringList& toolIds,
                     const QJsonObject& block) {
  constexpr qint64 kEntryOverhead = 64;
  qint64 bytes = serverMsgId.toUtf8().size() +
                 QJsonDocument(block).toJson(QJsonDocument::Compact).size() + kEntryOverhead;
  for (const QString& id : toolIds) bytes += id.toUtf8().size() + 3;
  return bytes;
}

}  // namespace

QString CardOutcomes::confirmKey(const QString& sessionId, const QString& handleId,
                                 const QString& fingerprint) {
  return outcomeKey({kConfirmKind, sessionId, handleId, fingerprint});
}

QString CardOutcomes::fileChangeKey(const QString& sessionId, const QString& snapshotId) {
  return outcomeKey({kFileChangeKind, sessionId, snapshotId});
}

QString CardOutcomes::heldChangesKey(const QString& storeId) {
  return outcomeKey({kHeldChangesKind, storeId});
}

QString CardOutcomes::keyOf(const ContentBlock& block) {
  if (block.confirmAction)
    return confirmKey(block.cardSessionId, block.confirmAction->handleId,
                      ConfirmActionEvent::fingerprint(*block.confirmAction));
  if (block.fileChange) return fileChangeKey(block.cardSessionId, block.fileChange->handle.id);
  if (block.heldChanges) return heldChangesKey(block.heldChanges->id);
  return {};
}

void CardOutcomes::keepLocalCards(const ChatMessage& local, ChatMessage& row) {
  QHash<QString, QDateTime> streamedHere;
  for (const ContentBlock& block : local.contentBlocks)
    if (block.confirmAction && !block.cardFromHistory)
      streamedHere.insert(keyOf(block), block.confirmAction->receivedAt);
  QSet<QString> rowCards;
  for (qsizetype i = 0; i < row.contentBlocks.size(); ++i) {
    const ContentBlock& block = std::as_const(row.contentBlocks)[i];
    if (!block.confirmAction && !isLocalCard(block)) continue;
    const QString key = keyOf(block);
    rowCards.insert(key);
    if (block.cardFromHistory && streamedHere.contains(key)) {
      // The time it streamed is its own; the row's may be missing.
      row.contentBlocks[i].cardFromHistory = false;
      row.contentBlocks[i].confirmAction->receivedAt = streamedHere.value(key);
    }
  }
  for (const ContentBlock& block : local.contentBlocks)
    if (isLocalCard(block) && !rowCards.contains(keyOf(block))) {
      rowCards.insert(keyOf(block));
      row.contentBlocks.append(block);
    }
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

bool CardOutcomes::mayWait(const ContentBlock& block, bool onNewestReply, const QDateTime& now) {
  if (!block.confirmAction) return false;
  if (!block.cardFromHistory) return true;
  const std::optional<qint64> ttl = block.confirmAction->ttlSeconds;
  const QDateTime& asked = block.confirmAction->receivedAt;
  // A row dated after this clock's now (the clock set back, or the service's far ahead) says
  // nothing of how long ago the card was asked.
  return onNewestReply && ttl && *ttl > 0 && asked.isValid() && asked <= now &&
         now < asked.addSecs(*ttl);
}

QString CardOutcomes::owner() const {
  follow();
  return owner_;
}

CardOutcomes::Confirm CardOutcomes::confirm(const QString& key) const {
  follow();
  return book_.confirms.value(key);
}

CardOutcomes::Confirm CardOutcomes::shown(const ContentBlock& block, bool onNewestReply,
                                          const QDateTime& now) const {
  const Confirm decided = confirm(keyOf(block));
  if (decided.state != Confirm::State::pending || !decided.message.isEmpty() ||
      mayWait(block, onNewestReply, now))
    return decided;
  return {.state = Confirm::State::unrecorded};
}

CardOutcomes::FileChange CardOutcomes::fileChange(const QString& key) const {
  follow();
  return book_.fileChanges.value(key);
}

namespace {

// Records one outcome; whether it changed the book. A settled card stays settled: a late answer
// of a second request does not reopen it. Nothing unrecorded is ever kept.
bool recordConfirm(QHash<QString, CardOutcomes::Confirm>& confirms, const QString& key,
                   const CardOutcomes::Confirm& outcome) {
  using State = CardOutcomes::Confirm::State;
  if (key.isEmpty() || outcome.state == State::unrecorded) return false;
  const CardOutcomes::Confirm before = confirms.value(key);
  if (before == outcome || (before.settled() && !outcome.settled())) return false;
  confirms.insert(key, outcome);
  return true;
}

}  // namespace

void CardOutcomes::setConfirm(const QString& key, const Confirm& outcome) {
  follow();
  if (!recordConfirm(book_.confirms, key, outcome)) return;
  if (outcome.settled()) save();
  Q_EMIT changed(key);
}

void CardOutcomes::setConfirm(const QString& key, const Confirm& outcome, const QString& owner) {
  if (owner == this->owner()) {
    setConfirm(key, outcome);
    return;
  }
  // The account that asked has gone; its own book keeps the answer for its return.
  if (owner.isEmpty() || !outcome.settled()) return;
  Book theirs = read(owner);
  if (recordConfirm(theirs.confirms, key, outcome)) write(owner, theirs);
}

void CardOutcomes::setFileChange(const QString& key, const FileChange& outcome) {
  follow();
  if (book_.fileChanges.value(key) == outcome) return;
  book_.fileChanges.insert(key, outcome);
  if (outcome.state != FileChange::State::undoing) save();
  Q_EMIT changed(key);
}

void CardOutcomes::keepRound(const QString& sessionId, const ChatMessage& reply) {
  if (sessionId.isEmpty() || reply.role != ChatMessage::Role::assistant || reply.isStreaming)
    return;
  follow();
  KeptSession& kept = book_.rounds[sessionId];
  bool changed = false;
  QStringList toolIds;
  for (const ContentBlock& block : reply.contentBlocks) {
    if (!block.toolStep || !block.toolStep->toolId || block.toolStep->toolId->isEmpty()) continue;
    const QString& toolId = *block.toolStep->toolId;
    toolIds.append(toolId);
    const QString result = block.toolStep->toolResult.value_or(QString());
    const auto known = kept.toolResults.constFind(toolId);
    if (result.isEmpty() || (known != kept.toolResults.cend() && *known == result)) continue;
    if (known != kept.toolResults.cend()) {
      kept.bytes -= keptToolBytes(toolId, *known);
      kept.toolOrder.removeOne(toolId);
    }
    kept.toolResults.insert(toolId, result);
    kept.toolOrder.append(toolId);
    kept.bytes += keptToolBytes(toolId, result);
    changed = true;
  }
  for (const ContentBlock& block : reply.contentBlocks) {
    if (!isLocalCard(block)) continue;
    const QString key = keyOf(block);
    const bool known = std::any_of(
        kept.fileCards.cbegin(), kept.fileCards.cend(), [&key](const KeptFileCard& card) {
          const std::optional<ContentBlock> keptBlock = ContentBlockRecord::fromJson(card.block);
          return keptBlock && keyOf(*keptBlock) == key;
        });
    if (known) continue;
    KeptFileCard card{.serverMsgId = reply.serverMsgId.value_or(QString()),
                      .toolIds = toolIds,
                      .block = ContentBlockRecord::toJson(block)};
    card.bytes = keptCardBytes(card.serverMsgId, card.toolIds, card.block);
    kept.bytes += card.bytes;
    kept.fileCards.append(std::move(card));
    changed = true;
  }
  if (kept.toolResults.isEmpty() && kept.fileCards.isEmpty()) book_.rounds.remove(sessionId);
  if (!changed) return;
  kept.touched = ++book_.lastTouch;
  trimRounds(book_);
  save();
}

void CardOutcomes::trimRounds(Book& book) {
  std::vector<std::pair<quint64, QString>> byAge;
  byAge.reserve(size_t(book.rounds.size()));
  for (auto it = book.rounds.cbegin(); it != book.rounds.cend(); ++it)
    byAge.emplace_back(it->touched, it.key());
  std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  qint64 total = 0;
  for (size_t i = 0; i < byAge.size(); ++i) {
    const QString& sessionId = byAge[i].second;
    if (i >= size_t(keptRoundSessions)) {
      book.rounds.remove(sessionId);
      continue;
    }
    KeptSession& kept = book.rounds[sessionId];
    while (total + kept.bytes > keptRoundBytes && !kept.toolOrder.isEmpty()) {
      const QString toolId = kept.toolOrder.takeFirst();
      kept.bytes -= keptToolBytes(toolId, kept.toolResults.take(toolId));
    }
    while (total + kept.bytes > keptRoundBytes && !kept.fileCards.isEmpty())
      kept.bytes -= kept.fileCards.takeFirst().bytes;
    if (kept.toolResults.isEmpty() && kept.fileCards.isEmpty()) {
      book.rounds.remove(sessionId);
      continue;
    }
    total += kept.bytes;
  }
}

QList<ChatMessage> CardOutcomes::withKeptRounds(const QString& sessionId,
                                                QList<ChatMessage> messages) const {
  follow();
  const auto session = book_.rounds.constFind(sessionId);
  if (session == book_.rounds.cend()) return messages;
  const auto fill = [&session](ThinkingStep& step) {
    if (step.toolResult && !step.toolResult->isEmpty()) return;
    if (const auto kept = session->toolResults.constFind(step.toolId.value_or(QString()));
        kept != session->toolResults.cend())
      step.toolResult = *kept;
  };
  for (ChatMessage& message : messages) {
    if (message.role != ChatMessage::Role::assistant) continue;
    QStringList toolIds;
    QSet<QString> cards;
    for (ContentBlock& block : message.contentBlocks) {
      if (block.toolStep) {
        fill(*block.toolStep);
        if (block.toolStep->toolId) toolIds.append(*block.toolStep->toolId);
      }
      if (isLocalCard(block)) cards.insert(keyOf(block));
    }
    for (ThinkingStep& step : message.thinkingSteps) fill(step);
    for (const KeptFileCard& card : session->fileCards) {
      const bool ours =
          (!card.serverMsgId.isEmpty() &&
           (card.serverMsgId == message.id || card.serverMsgId == message.serverMsgId)) ||
          std::any_of(card.toolIds.cbegin(), card.toolIds.cend(),
                      [&toolIds](const QString& id) { return toolIds.contains(id); });
      std::optional<ContentBlock> block = ContentBlockRecord::fromJson(card.block);
      if (!ours || !block || cards.contains(keyOf(*block))) continue;
      cards.insert(keyOf(*block));
      message.contentBlocks.append(std::move(*block));
    }
  }
  return messages;
}

void CardOutcomes::follow() const {
  const QString unionId = config_ ? config_->userUnionId().value_or(QString()) : QString();
  const QString tenant = config_ ? config_->tenantCode().value_or(QString()) : QString();
  // The union id and the tenant as one JSON array: two strings a service chooses never join
  // into another account's name.
  const QString identity =
      supportFolder_.isEmpty() || unionId.isEmpty() ? QString() : outcomeKey({unionId, tenant});
  // Asked at every draw of a card: the file name is made only when the account changed.
  if (identity == identity_) return;
  identity_ = identity;
  const QString owner = identity.isEmpty() ? QString() : bookFileIn(supportFolder_, identity);
  if (owner == owner_) return;
  owner_ = owner;
  if (owner.isEmpty()) {
    book_ = {};
    return;
  }
  EarlierEntries earlier;
  book_ = read(owner, &earlier);
  trimRounds(book_);
  if (!earlier.isEmpty()) {
    mapEarlier(book_, earlier);
    save();
  }
  // The book an earlier build named after the union id and the tenant joined by a line break.
  takeOver(bookFileIn(supportFolder_, unionId + u'\n' + tenant),
           QStringLiteral("card outcomes renamed to the account's unambiguous name"));
  if (legacyChecked_) return;
  // The single book of an earlier build belongs to whoever is signed in at its first launch:
  // the sign-out or switch that would have handed the app to another account emptied it.
  legacyChecked_ = true;
  takeOver(legacyBookIn(supportFolder_),
           QStringLiteral("card outcomes moved out of the session caches"));
}

void CardOutcomes::takeOver(const QString& path, const QString& what) const {
  if (path == owner_ || !QFileInfo::exists(path)) return;
  EarlierEntries earlier;
  const Book taken = read(path, &earlier);
  for (auto it = taken.confirms.cbegin(); it != taken.confirms.cend(); ++it)
    if (!book_.confirms.contains(it.key())) book_.confirms.insert(it.key(), *it);
  for (auto it = taken.fileChanges.cbegin(); it != taken.fileChanges.cend(); ++it)
    if (!book_.fileChanges.contains(it.key())) book_.fileChanges.insert(it.key(), *it);
  mapEarlier(book_, earlier);
  // The earlier file goes only once its entries are safely in the account's own book.
  write(owner_, book_, [path, what] {
    QFile::remove(path);
    logBook(what);
  });
}

void CardOutcomes::mapEarlier(Book& book, const EarlierEntries& earlier) const {
  for (auto it = earlier.fileChanges.cbegin(); it != earlier.fileChanges.cend(); ++it) {
    const QStringList parts = *earlierKeyParts(it.key(), kFileChangeKind);
    const QString key = fileChangeKey(parts.at(1), parts.at(4));
    if (!book.fileChanges.contains(key)) book.fileChanges.insert(key, *it);
  }
  // One card may stand under two keys, its streamed copy's and its history copy's, linked.
  // Each card is taken once, under the first of its keys.
  struct EarlierCard {
    QStringList keys;
    Confirm decision;
  };
  std::map<std::pair<QString, QString>, QList<EarlierCard>> bySessionAndHandle;
  QSet<QString> seen;
  QStringList keys = earlier.confirms.keys();
  std::sort(keys.begin(), keys.end());
  for (const QString& key : std::as_const(keys)) {
    if (seen.contains(key)) continue;
    const QStringList parts = *earlierKeyParts(key, kConfirmKind);
    const Confirm decision = earlier.confirms.value(key);
    EarlierCard card{.keys = {key}, .decision = decision};
    if (const QString other = earlier.links.value(key); !other.isEmpty()) {
      card.keys.append(other);
      seen.insert(other);
      if (const auto linked = earlier.confirms.constFind(other);
          linked != earlier.confirms.cend() && linked->state != Confirm::State::expired)
        card.decision = *linked;
    }
    seen.insert(key);
    // A history copy's expiry was written from a reading of the history, not by the user.
    const bool historyCopy = parts.at(3).startsWith(parts.at(2) + QStringLiteral("#confirm-"));
    if (card.decision.state == Confirm::State::expired && historyCopy) continue;
    bySessionAndHandle[{parts.at(1), parts.at(4)}].append(card);
  }
  // The decisions kept by a card's order under its handle: that order was counted over one
  // page or one list, so it names no card by itself.
  std::map<std::pair<QString, QString>, QList<std::pair<int, Confirm>>> byOrder;
  for (auto it = earlier.byOrder.cbegin(); it != earlier.byOrder.cend(); ++it) {
    const auto [sessionId, handleId, ordinal] = *orderKeyParts(it.key());
    byOrder[{sessionId, handleId}].append({ordinal, *it});
  }
  // The cards of a session the caches hold under one handle: each by its earlier keys (its
  // message and block), and the actions they ask for.
  struct CachedCards {
    QHash<QString, QString> fingerprintByEarlierKey;
    QSet<QString> fingerprints;
  };
  QHash<QString, QList<MessageRecord>> cachedSessions;
  const auto cached = [&](const QString& sessionId, const QString& handleId) {
    auto records = cachedSessions.find(sessionId);
    if (records == cachedSessions.end()) {
      QFile file(supportFolder_ + QStringLiteral("/sessionMessages/") +
                 SessionCacheStore::fileNameForId(sessionId) + QStringLiteral(".json"));
      records = cachedSessions.insert(
          sessionId, (file.open(QIODevice::ReadOnly) ? MessageRecord::listFromJson(file.readAll())
                                                     : std::nullopt)
                         .value_or(QList<MessageRecord>()));
    }
    CachedCards cards;
    for (const MessageRecord& record : std::as_const(*records)) {
      for (const ContentBlock& block :
           ContentBlockRecord::listFromJson(record.blocks.value_or(QJsonArray()))) {
        if (!block.confirmAction || block.confirmAction->handleId != handleId) continue;
        const QString messageId = block.cardMessageId.isEmpty() ? record.id : block.cardMessageId;
        const QString fingerprint = ConfirmActionEvent::fingerprint(*block.confirmAction);
        cards.fingerprintByEarlierKey.insert(
            QStringList{kConfirmKind, sessionId, messageId, block.id, handleId}.join(u'\n'),
            fingerprint);
        cards.fingerprints.insert(fingerprint);
      }
    }
    return cards;
  };
  const auto file = [&book](const QString& key, const Confirm& decision) {
    if (!book.confirms.contains(key)) book.confirms.insert(key, decision);
  };
  for (const auto& [place, cards] : bySessionAndHandle) {
    const auto& [sessionId, handleId] = place;
    const CachedCards shown = cached(sessionId, handleId);
    for (const EarlierCard& card : cards) {
      QString fingerprint;
      for (const QString& key : card.keys)
        if (fingerprint.isEmpty()) fingerprint = shown.fingerprintByEarlierKey.value(key);
      // Not found by its place: it is the one card only where the session asked one thing
      // under that handle.
      if (fingerprint.isEmpty() && cards.size() == 1 && shown.fingerprints.size() == 1)
        fingerprint = *shown.fingerprints.cbegin();
      if (!fingerprint.isEmpty()) file(confirmKey(sessionId, handleId, fingerprint), card.decision);
    }
  }
  for (const auto& [place, decisions] : byOrder) {
    const auto& [sessionId, handleId] = place;
    if (decisions.size() != 1 || decisions.constFirst().first != 0) continue;
    const CachedCards shown = cached(sessionId, handleId);
    if (shown.fingerprints.size() == 1)
      file(confirmKey(sessionId, handleId, *shown.fingerprints.cbegin()),
           decisions.constFirst().second);
  }
}

CardOutcomes::Book CardOutcomes::read(const QString& path, EarlierEntries* earlier) const {
  writer_->waitForIdle();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parse(file.readAll(), earlier);
}

CardOutcomes::Book CardOutcomes::parse(const QByteArray& bytes, EarlierEntries* earlier) {
  Book book;
  const std::optional<QJsonObject> root = JsonRead::parseObject(bytes);
  if (!root) return book;
  const QJsonObject confirms = root->value(QStringLiteral("confirms")).toObject();
  for (auto it = confirms.begin(); it != confirms.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    const int state = entry.value(QStringLiteral("state")).toInt(-1);
    // Only settled outcomes are kept; anything else in the file is damage and is skipped.
    if (state < int(Confirm::State::succeeded) || state > int(Confirm::State::expired)) continue;
    const Confirm outcome{.state = Confirm::State(state),
                          .message = entry.value(QStringLiteral("message")).toString()};
    if (outcomeKeyIsCurrent(it.key(), kConfirmKind))
      book.confirms.insert(it.key(), outcome);
    else if (earlier && earlierKeyParts(it.key(), kConfirmKind))
      earlier->confirms.insert(it.key(), outcome);
    else if (earlier && orderKeyParts(it.key()))
      earlier->byOrder.insert(it.key(), outcome);
  }
  const QJsonObject changes = root->value(QStringLiteral("file_changes")).toObject();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const int state = it.value().toInt(-1);
    if (state < int(FileChange::State::undone) || state > int(FileChange::State::failed)) continue;
    if (outcomeKeyIsCurrent(it.key(), kFileChangeKind))
      book.fileChanges.insert(it.key(), {.state = FileChange::State(state)});
    else if (earlier && earlierKeyParts(it.key(), kFileChangeKind))
      earlier->fileChanges.insert(it.key(), {.state = FileChange::State(state)});
  }
  const QJsonObject rounds = root->value(QStringLiteral("rounds")).toObject();
  for (auto it = rounds.begin(); it != rounds.end(); ++it) {
    const QJsonObject session = it.value().toObject();
    KeptSession kept;
    const QJsonObject tools = session.value(QStringLiteral("tools")).toObject();
    // The order the results were kept in; a book of an earlier build gives none, and its results
    // count as older than any listed.
    QStringList order;
    for (const QJsonValue& id : session.value(QStringLiteral("tool_order")).toArray())
      if (tools.value(id.toString()).isString() && !order.contains(id.toString()))
        order.append(id.toString());
    for (auto tool = tools.begin(); tool != tools.end(); ++tool)
      if (tool.value().isString() && !order.contains(tool.key())) order.prepend(tool.key());
    for (const QString& id : std::as_const(order)) {
      const QString result = tools.value(id).toString();
      kept.toolResults.insert(id, result);
      kept.toolOrder.append(id);
      kept.bytes += keptToolBytes(id, result);
    }
    kept.touched =
        quint64(std::max<qint64>(0, qint64(session.value(QStringLiteral("touched")).toDouble())));
    book.lastTouch = std::max(book.lastTouch, kept.touched);
    for (const QJsonValue& value : session.value(QStringLiteral("file_cards")).toArray()) {
      const QJsonObject card = value.toObject();
      const QJsonObject block = card.value(QStringLiteral("block")).toObject();
      const std::optional<ContentBlock> read = ContentBlockRecord::fromJson(block);
      if (!read || !isLocalCard(*read)) continue;
      QStringList toolIds;
      for (const QJsonValue& id : card.value(QStringLiteral("tool_ids")).toArray())
        if (id.isString()) toolIds.append(id.toString());
      KeptFileCard keptCard{.serverMsgId = card.value(QStringLiteral("server_msg_id")).toString(),
                            .toolIds = toolIds,
                            .block = block};
      keptCard.bytes = keptCardBytes(keptCard.serverMsgId, keptCard.toolIds, keptCard.block);
      kept.bytes += keptCard.bytes;
      kept.fileCards.append(std::move(keptCard));
    }
    if (!kept.toolResults.isEmpty() || !kept.fileCards.isEmpty())
      book.rounds.insert(it.key(), kept);
  }
  if (!earlier) return book;
  const QJsonObject links = root->value(QStringLiteral("links")).toObject();
  for (auto it = links.begin(); it != links.end(); ++it) {
    const QString other = it.value().toString();
    if (!earlierKeyParts(it.key(), kConfirmKind) || !earlierKeyParts(other, kConfirmKind)) continue;
    earlier->links.insert(it.key(), other);
    earlier->links.insert(other, it.key());
  }
  return book;
}

QByteArray CardOutcomes::encode(const Book& book) {
  QJsonObject confirms;
  for (auto it = book.confirms.cbegin(); it != book.confirms.cend(); ++it) {
    if (!it->settled() || it->state == Confirm::State::unrecorded) continue;
    confirms.insert(it.key(), QJsonObject{{QStringLiteral("state"), int(it->state)},
                                          {QStringLiteral("message"), it->message}});
  }
  QJsonObject changes;
  for (auto it = book.fileChanges.cbegin(); it != book.fileChanges.cend(); ++it) {
    if (it->state == FileChange::State::pending || it->state == FileChange::State::undoing)
      continue;
    changes.insert(it.key(), int(it->state));
  }
  QJsonObject rounds;
  for (auto it = book.rounds.cbegin(); it != book.rounds.cend(); ++it) {
    QJsonObject tools;
    for (auto tool = it->toolResults.cbegin(); tool != it->toolResults.cend(); ++tool)
      tools.insert(tool.key(), *tool);
    QJsonArray cards;
    for (const KeptFileCard& card : it->fileCards)
      cards.append(
          QJsonObject{{QStringLiteral("server_msg_id"), card.serverMsgId},
                      {QStringLiteral("tool_ids"), QJsonArray::fromStringList(card.toolIds)},
                      {QStringLiteral("block"), card.block}});
    rounds.insert(it.key(), QJsonObject{{QStringLiteral("tools"), tools},
                                        {QStringLiteral("tool_order"),
                                         QJsonArray::fromStringList(it->toolOrder)},
                                        {QStringLiteral("file_cards"), cards},
                                        {QStringLiteral("touched"), double(it->touched)}});
  }
  return QJsonDocument(QJsonObject{{QStringLiteral("confirms"), confirms},
                                   {QStringLiteral("file_changes"), changes},
                                   {QStringLiteral("rounds"), rounds}})
      .toJson(QJsonDocument::Compact);
}

void CardOutcomes::write(const QString& path, const Book& book,
                         std::function<void()> afterWrite) const {
  // A copy shares the book's storage; Qt's containers count their users atomically, so the
  // worker reads it while the main thread's next change makes its own copy.
  writer_->write(
      path, [book] { return encode(book); }, std::move(afterWrite));
}

void CardOutcomes::save() const {
  if (!owner_.isEmpty()) write(owner_, book_);
}
