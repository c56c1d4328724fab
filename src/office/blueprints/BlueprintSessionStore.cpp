#include "office/blueprints/BlueprintSessionStore.h"

#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/AtomicFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

QString firstLineTitle(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(u'\n');
  return PresentationRecords::firstGraphemes(end < 0 ? trimmed : trimmed.left(end),
                                             BlueprintSessionStore::maxTitleLength);
}

}  // namespace

BlueprintSessionStore::BlueprintSessionStore(ConfigManager& config, const QString& baseDir,
                                             QObject* parent)
    : QObject(parent),
      index_(config, baseDir, TenantSessionFolder::SetAside::dated,
             {.read = &BlueprintSessionStore::readIndex,
              .toJson = [](const BlueprintSessionSummary& session) { return session.toJson(); },
              .publish = [this](const QList<BlueprintSessionSummary>& list) { setSessions(list); }},
             this) {}

BlueprintSessionStore::~BlueprintSessionStore() = default;

QString BlueprintSessionStore::pageFile(const QUuid& id) const {
  return index_.sessionFile(PresentationRecords::uuidText(id), QStringLiteral(".json"));
}

std::optional<QString> BlueprintSessionStore::thumbnailBase64(const QImage& image) {
  if (image.width() <= 0 || image.height() <= 0) return std::nullopt;
  const QImage small = image.width() > thumbnailWidth
                           ? image.scaledToWidth(thumbnailWidth, Qt::SmoothTransformation)
                           : image;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (small.isNull() || !small.save(&buffer, "JPEG", thumbnailQuality) || bytes.isEmpty())
    return std::nullopt;
  return QString::fromLatin1(bytes.toBase64());
}

QStringList BlueprintSessionStore::readPages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isArray()) return {};
  QStringList pages;
  for (const QJsonValue& page : document.array()) {
    if (!page.isString()) return {};
    pages.append(page.toString());
  }
  return pages;
}

BlueprintSessionStore::IndexRead BlueprintSessionStore::readIndex(const Paths& paths) {
  IndexRead read;
  QFile file(paths.indexPath);
  if (!file.open(QIODevice::ReadOnly)) return read;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (!document.isArray()) read.damaged = true;
  for (const QJsonValue& element : document.array()) {
    if (const auto entry = BlueprintSessionSummary::fromJson(element))
      read.sessions.append(*entry);
    else
      read.damaged = true;
  }
  return read;
}

void BlueprintSessionStore::reloadForCurrentAccount() {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this] { reloadForCurrentAccount(); });
    return;
  }
  index_.reload();
}

void BlueprintSessionStore::save(const QUuid& id, const QList<PPTChatMessage>& messages,
                                 const QStringList& pages) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto firstUser = std::find_if(messages.begin(), messages.end(), [](const auto& message) {
    return message.role == PPTChatMessage::Role::user;
  });
  if (firstUser == messages.end()) return;
  QList<StoredMessage> stored;
  for (const PPTChatMessage& message : messages) {
    if (message.text.isEmpty() || message.isSystem) continue;
    const bool user = message.role == PPTChatMessage::Role::user;
    stored.append(StoredMessage{user ? QStringLiteral("user") : QStringLiteral("assistant"),
                                message.text,
                                user ? thumbnailBase64(message.image) : std::nullopt});
  }
  if (!pages.isEmpty())
    writeFileAtomically(pageFile(id),
                        QJsonDocument(QJsonArray::fromStringList(pages)).toJson(QJsonDocument::Compact));
  index_.change([&](QList<BlueprintSessionSummary>& list) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const BlueprintSessionSummary& s) { return s.id == id; });
    BlueprintSessionSummary summary{
        .id = id,
        .title = firstLineTitle(firstUser->text),
        .createdAt = found != list.end() ? found->createdAt : QDateTime::currentDateTimeUtc(),
        .pageCount = pages.size(),
        .messages = stored};
    if (found != list.end())
      *found = summary;
    else
      list.prepend(summary);
    while (list.size() > maxSessions) QFile::remove(pageFile(list.takeLast().id));
  });
}

void BlueprintSessionStore::remove(const BlueprintSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  index_.change([id = summary.id](QList<BlueprintSessionSummary>& list) {
    list.removeIf([&](const BlueprintSessionSummary& s) { return s.id == id; });
  });
  QFile::remove(pageFile(summary.id));
}
