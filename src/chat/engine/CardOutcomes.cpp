#include "chat/engine/CardOutcomes.h"

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ContentBlock.h"
#include "chat/engine/ContentBlockRecord.h"
#include "chat/engine/MessageRecord.h"
#include "chat/engine/SessionCacheStore.h"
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
#include <QSet>

#include <algorithm>
#include <map>
#include <utility>

CardOutcomes::CardOutcomes(QString supportFolder, const ConfigManager* config, QObject* parent)
    : QObject(parent), supportFolder_(std::move(supportFolder)), config_(config) {}

QString CardOutcomes::folderIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/cardOutcomes");
}

namespace {

const QString kConfirmKind = QStringLiteral("confirm");
const QString kFileChangeKind = QStringLiteral("file");
constexpr qsizetype kEarlierKeyParts = 5;

// A JSON array of the parts: no text a service chooses can make two keys one.
QString outcomeKey(const QJsonArray& parts) {
  return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

bool outcomeKeyIsCurrent(const QString& key, const QString& kind) {
  if (!key.startsWith(u'[')) return false;
  const QJsonArray parts = QJsonDocument::fromJson(key.toUtf8()).array();
  return !parts.isEmpty() && parts.first().toString() == kind;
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

}  // namespace

QString CardOutcomes::confirmKey(const QString& sessionId, const QString& handleId, int ordinal) {
  return outcomeKey({kConfirmKind, sessionId, handleId, ordinal});
}

QString CardOutcomes::fileChangeKey(const QString& sessionId, const QString& snapshotId) {
  return outcomeKey({kFileChangeKind, sessionId, snapshotId});
}

QString CardOutcomes::keyOf(const ContentBlock& block) {
  if (block.confirmAction)
    return confirmKey(block.cardSessionId, block.confirmAction->handleId, block.cardOrdinal);
  if (block.fileChange) return fileChangeKey(block.cardSessionId, block.fileChange->handle.id);
  return {};
}

int CardOutcomes::nextOrdinal(const QString& handleId, const QList<ChatMessage>& messages,
                              std::optional<qsizetype> skip, const QList<ContentBlock>& reply) {
  const auto under = [&handleId](const QList<ContentBlock>& blocks) {
    return std::count_if(blocks.cbegin(), blocks.cend(), [&handleId](const ContentBlock& block) {
      return block.confirmAction && block.confirmAction->handleId == handleId;
    });
  };
  qsizetype count = under(reply);
  for (qsizetype i = 0; i < messages.size(); ++i)
    if (i != skip) count += under(messages.at(i).contentBlocks);
  return int(count);
}

void CardOutcomes::keepLocalCards(const ChatMessage& local, ChatMessage& row) {
  QSet<QString> streamedHere;
  for (const ContentBlock& block : local.contentBlocks)
    if (block.confirmAction && !block.cardFromHistory) streamedHere.insert(keyOf(block));
  QSet<QString> rowCards;
  for (qsizetype i = 0; i < row.contentBlocks.size(); ++i) {
    const ContentBlock& block = std::as_const(row.contentBlocks)[i];
    if (!block.confirmAction && !block.fileChange) continue;
    const QString key = keyOf(block);
    rowCards.insert(key);
    if (block.cardFromHistory && streamedHere.contains(key))
      row.contentBlocks[i].cardFromHistory = false;
  }
  for (const ContentBlock& block : local.contentBlocks)
    if (block.fileChange && !rowCards.contains(keyOf(block))) row.contentBlocks.append(block);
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
  return onNewestReply && ttl && *ttl > 0 && now < block.confirmAction->receivedAt.addSecs(*ttl);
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
    if (result.isEmpty() || kept.toolResults.value(toolId) == result) continue;
    kept.toolResults.insert(toolId, result);
    changed = true;
  }
  for (const ContentBlock& block : reply.contentBlocks) {
    if (!block.fileChange) continue;
    const QString key = keyOf(block);
    const bool known = std::any_of(
        kept.fileCards.cbegin(), kept.fileCards.cend(), [&key](const KeptFileCard& card) {
          const std::optional<ContentBlock> keptBlock = ContentBlockRecord::fromJson(card.block);
          return keptBlock && keyOf(*keptBlock) == key;
        });
    if (known) continue;
    kept.fileCards.append({.serverMsgId = reply.serverMsgId.value_or(QString()),
                           .toolIds = toolIds,
                           .block = ContentBlockRecord::toJson(block)});
    changed = true;
  }
  if (kept.toolResults.isEmpty() && kept.fileCards.isEmpty()) book_.rounds.remove(sessionId);
  if (changed) save();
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
      if (block.fileChange) cards.insert(keyOf(block));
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
  if (!write(owner_, book_)) return;
  QFile::remove(path);
  logBook(what);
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
  for (const auto& [place, cards] : bySessionAndHandle) {
    const auto& [sessionId, handleId] = place;
    if (cards.size() == 1) {
      const QString key = confirmKey(sessionId, handleId, 0);
      if (!book.confirms.contains(key)) book.confirms.insert(key, cards.constFirst().decision);
      continue;
    }
    // Several cards of one session under one handle: their order is that of the cached
    // messages; a card the caches no longer hold cannot be told apart and is left out.
    QFile file(supportFolder_ + QStringLiteral("/sessionMessages/") +
               SessionCacheStore::fileNameForId(sessionId) + QStringLiteral(".json"));
    const std::optional<QList<MessageRecord>> records =
        file.open(QIODevice::ReadOnly) ? MessageRecord::listFromJson(file.readAll()) : std::nullopt;
    int ordinal = 0;
    for (const MessageRecord& record : records.value_or(QList<MessageRecord>())) {
      for (const ContentBlock& block :
           ContentBlockRecord::listFromJson(record.blocks.value_or(QJsonArray()))) {
        if (!block.confirmAction || block.confirmAction->handleId != handleId) continue;
        const QString messageId = block.cardMessageId.isEmpty() ? record.id : block.cardMessageId;
        const QString earlierKey =
            QStringList{kConfirmKind, sessionId, messageId, block.id, handleId}.join(u'\n');
        const auto card = std::find_if(cards.cbegin(), cards.cend(), [&](const EarlierCard& c) {
          return c.keys.contains(earlierKey);
        });
        const QString key = confirmKey(sessionId, handleId, ordinal++);
        if (card != cards.cend() && !book.confirms.contains(key))
          book.confirms.insert(key, card->decision);
      }
    }
  }
}

CardOutcomes::Book CardOutcomes::read(const QString& path, EarlierEntries* earlier) {
  Book book;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return book;
  const std::optional<QJsonObject> root = JsonRead::parseObject(file.readAll());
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
    for (auto tool = tools.begin(); tool != tools.end(); ++tool)
      if (tool.value().isString()) kept.toolResults.insert(tool.key(), tool.value().toString());
    for (const QJsonValue& value : session.value(QStringLiteral("file_cards")).toArray()) {
      const QJsonObject card = value.toObject();
      const QJsonObject block = card.value(QStringLiteral("block")).toObject();
      const std::optional<ContentBlock> read = ContentBlockRecord::fromJson(block);
      if (!read || !read->fileChange) continue;
      QStringList toolIds;
      for (const QJsonValue& id : card.value(QStringLiteral("tool_ids")).toArray())
        if (id.isString()) toolIds.append(id.toString());
      kept.fileCards.append({.serverMsgId = card.value(QStringLiteral("server_msg_id")).toString(),
                             .toolIds = toolIds,
                             .block = block});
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

bool CardOutcomes::write(const QString& path, const Book& book) {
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
                                        {QStringLiteral("file_cards"), cards}});
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("confirms"), confirms},
                                                     {QStringLiteral("file_changes"), changes},
                                                     {QStringLiteral("rounds"), rounds}})
                               .toJson(QJsonDocument::Compact);
  if (const std::optional<QString> failure = replaceFileAtomically(path, bytes)) {
    logBook(QStringLiteral("⚠️ card outcomes not saved: ") + *failure);
    return false;
  }
  return true;
}

void CardOutcomes::save() const {
  if (!owner_.isEmpty()) write(owner_, book_);
}
