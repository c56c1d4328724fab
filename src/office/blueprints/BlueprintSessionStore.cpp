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

const QString kIndexName = QStringLiteral("index.json");

QString firstLineTitle(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(u'\n');
  return PresentationRecords::firstGraphemes(end < 0 ? trimmed : trimmed.left(end),
                                             BlueprintSessionStore::maxTitleLength);
}

}  // namespace

BlueprintSessionStore::BlueprintSessionStore(ConfigManager& config, const QString& baseDir,
                                             QObject* parent)
    : QObject(parent), config_(config), baseDir_(baseDir) {
  io_.setMaxThreadCount(1);
  QDir().mkpath(baseDir_);
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  paths_ = Paths{dir, dir + u'/' + kIndexName};
  const Paths copy = paths_;
  io_.start([self = QPointer(this), copy] {
    IndexRead read = readIndex(copy);
    postToMain(self, [self, read] { self->applyLoaded(read, 0); });
  });
}

BlueprintSessionStore::~BlueprintSessionStore() {
  io_.waitForDone();
}

BlueprintSessionStore::Paths BlueprintSessionStore::paths() const {
  const QMutexLocker lock(&pathsLock_);
  return paths_;
}

QString BlueprintSessionStore::pageFile(const QUuid& id) const {
  return paths().dir + u'/' + PresentationRecords::uuidText(id) + QStringLiteral(".json");
}

void BlueprintSessionStore::waitForIdle() {
  io_.waitForDone();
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

void BlueprintSessionStore::applyLoaded(const IndexRead& read, quint64 generation) {
  if (generation != generation_ || loaded_) return;
  takeList(read);
}

void BlueprintSessionStore::takeList(const IndexRead& read) {
  setSessions(read.sessions);
  loaded_ = true;
  indexDamaged_ = read.damaged;
}

// A change before the queued load arrived would otherwise be overwritten by it.
void BlueprintSessionStore::ensureLoaded() {
  if (loaded_) return;
  io_.waitForDone();
  if (!loaded_) takeList(readIndex(paths()));
}

void BlueprintSessionStore::reloadForCurrentAccount() {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this] { reloadForCurrentAccount(); });
    return;
  }
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  {
    const QMutexLocker lock(&pathsLock_);
    paths_ = Paths{dir, dir + u'/' + kIndexName};
  }
  const quint64 generation = ++generation_;
  loaded_ = false;
  indexDamaged_ = false;
  setSessions({});
  io_.start([self = QPointer(this), copy = paths(), generation] {
    IndexRead read = readIndex(copy);
    postToMain(self, [self, read, generation] { self->applyLoaded(read, generation); });
  });
}

void BlueprintSessionStore::save(const QUuid& id, const QList<PPTChatMessage>& messages,
                                 const QStringList& pages) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto firstUser = std::find_if(messages.begin(), messages.end(), [](const auto& message) {
    return message.role == PPTChatMessage::Role::user;
  });
  if (firstUser == messages.end()) return;
  ensureLoaded();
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
  QList<BlueprintSessionSummary> list = sessions();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const BlueprintSessionSummary& s) { return s.id == id; });
  BlueprintSessionSummary summary{.id = id,
                                  .title = firstLineTitle(firstUser->text),
                                  .createdAt = found != list.end() ? found->createdAt
                                                                   : QDateTime::currentDateTimeUtc(),
                                  .pageCount = pages.size(),
                                  .messages = stored};
  if (found != list.end())
    *found = summary;
  else
    list.prepend(summary);
  while (list.size() > maxSessions) QFile::remove(pageFile(list.takeLast().id));
  setSessions(list);
  persistIndex();
}

void BlueprintSessionStore::remove(const BlueprintSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  ensureLoaded();
  QList<BlueprintSessionSummary> list = sessions();
  list.removeIf([&](const BlueprintSessionSummary& s) { return s.id == summary.id; });
  setSessions(list);
  QFile::remove(pageFile(summary.id));
  persistIndex();
}

void BlueprintSessionStore::persistIndex() {
  QJsonArray entries;
  for (const BlueprintSessionSummary& session : sessions()) entries.append(session.toJson());
  const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
  const QString path = paths().indexPath;
  const bool keepAside = std::exchange(indexDamaged_, false);
  io_.start([bytes, path, keepAside] {
    // What could not be read is not thrown away: it may still be mended by hand.
    if (keepAside && QFile::exists(path))
      QFile::copy(path, path + QStringLiteral(".unreadable-") +
                            QString::number(QDateTime::currentMSecsSinceEpoch()));
    writeFileAtomically(path, bytes);
  });
}
