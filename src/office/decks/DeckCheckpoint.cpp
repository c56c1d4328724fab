#include "office/decks/DeckCheckpoint.h"

#include "office/presentation/PPTSessionStore.h"

#include <QFile>
#include <QJsonDocument>

DeckCheckpoint::DeckCheckpoint() = default;

DeckCheckpoint::~DeckCheckpoint() = default;

QString DeckCheckpoint::describe(const QJsonObject& checkpoint) {
  QString title = checkpoint.value(QStringLiteral("title")).toString();
  if (title.isEmpty()) title = QStringLiteral("未命名");
  const int done = checkpoint.value(QStringLiteral("doneCount")).toInt();
  const int total = checkpoint.value(QStringLiteral("totalCount")).toInt();
  if (total < 1) return QStringLiteral("《%1》规划中…").arg(title);
  return QStringLiteral("《%1》已完成 %2/%3 页").arg(title).arg(done).arg(total);
}

std::optional<QJsonObject> DeckCheckpoint::parse(const QString& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

std::optional<QString> DeckCheckpoint::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

void DeckCheckpoint::write(const QString& path, const QJsonObject& checkpoint) {
  const QString text =
      QString::fromUtf8(QJsonDocument(checkpoint).toJson(QJsonDocument::Compact));
  io_.run([text, path] { PPTSessionStore::writeUTF8(text, path); });
}

void DeckCheckpoint::remove(const QString& path) {
  io_.run([path] { QFile::remove(path); });
}

void DeckCheckpoint::waitForIdle() {
  io_.waitForIdle();
}
