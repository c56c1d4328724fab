#include "chat/engine/CardOutcomes.h"

#include "chat/engine/ContentBlock.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

CardOutcomes::CardOutcomes(QString filePath, QObject* parent)
    : QObject(parent), filePath_(std::move(filePath)) {
  load();
}

QString CardOutcomes::fileIn(const QString& supportFolder) {
  return supportFolder + QStringLiteral("/sessionMessages/card-outcomes.json");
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

CardOutcomes::Confirm CardOutcomes::afterReply(const ConfirmOutcome& outcome) {
  if (outcome.ok) return {.state = Confirm::State::succeeded, .message = outcome.message};
  return {.state = outcome.cardState == ConfirmCardState::resolved ? Confirm::State::failed
                                                                   : Confirm::State::pending,
          .message = outcome.message};
}

void CardOutcomes::setConfirm(const QString& key, const Confirm& outcome) {
  const Confirm before = confirms_.value(key);
  if (before == outcome) return;
  // A settled card stays settled: a late answer of a second request does not reopen it.
  if (before.settled() && !outcome.settled()) return;
  confirms_.insert(key, outcome);
  if (outcome.settled()) save();
  Q_EMIT changed(key);
}

void CardOutcomes::setFileChange(const QString& key, const FileChange& outcome) {
  if (fileChanges_.value(key) == outcome) return;
  fileChanges_.insert(key, outcome);
  if (outcome.state != FileChange::State::undoing) save();
  Q_EMIT changed(key);
}

void CardOutcomes::clear() {
  const QStringList keys = confirms_.keys() + fileChanges_.keys();
  confirms_.clear();
  fileChanges_.clear();
  if (!filePath_.isEmpty()) QFile::remove(filePath_);
  for (const QString& key : keys) Q_EMIT changed(key);
}

void CardOutcomes::load() {
  if (filePath_.isEmpty()) return;
  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) return;
  const std::optional<QJsonObject> root = JsonRead::parseObject(file.readAll());
  if (!root) return;
  const QJsonObject confirms = root->value(QStringLiteral("confirms")).toObject();
  for (auto it = confirms.begin(); it != confirms.end(); ++it) {
    if (!outcomeKeyIsCurrent(it.key(), kConfirmKind)) continue;
    const QJsonObject entry = it.value().toObject();
    const int state = entry.value(QStringLiteral("state")).toInt(-1);
    // Only settled outcomes are kept; anything else in the file is damage and is skipped.
    if (state < int(Confirm::State::succeeded) || state > int(Confirm::State::expired)) continue;
    confirms_.insert(it.key(), {.state = Confirm::State(state),
                                .message = entry.value(QStringLiteral("message")).toString()});
  }
  const QJsonObject changes = root->value(QStringLiteral("file_changes")).toObject();
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (!outcomeKeyIsCurrent(it.key(), kFileChangeKind)) continue;
    const int state = it.value().toInt(-1);
    if (state < int(FileChange::State::undone) || state > int(FileChange::State::failed)) continue;
    fileChanges_.insert(it.key(), {.state = FileChange::State(state)});
  }
}

void CardOutcomes::save() const {
  if (filePath_.isEmpty()) return;
  QJsonObject confirms;
  for (auto it = confirms_.cbegin(); it != confirms_.cend(); ++it) {
    if (!it->settled()) continue;
    confirms.insert(it.key(), QJsonObject{{QStringLiteral("state"), int(it->state)},
                                          {QStringLiteral("message"), it->message}});
  }
  QJsonObject changes;
  for (auto it = fileChanges_.cbegin(); it != fileChanges_.cend(); ++it) {
    if (it->state == FileChange::State::pending || it->state == FileChange::State::undoing)
      continue;
    changes.insert(it.key(), int(it->state));
  }
  QDir().mkpath(QFileInfo(filePath_).absolutePath());
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("confirms"), confirms},
                                                     {QStringLiteral("file_changes"), changes}})
                               .toJson(QJsonDocument::Compact);
  if (const std::optional<QString> failure = replaceFileAtomically(filePath_, bytes))
    AppLogger::shared().log(QStringLiteral("WebSocketChat"),
                            QStringLiteral("⚠️ card outcomes not saved: ") + *failure);
}
