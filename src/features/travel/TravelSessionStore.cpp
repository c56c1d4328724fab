#include "features/travel/TravelSessionStore.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kIndexName = QStringLiteral("index.json");
const QString kStoreLogTag = QStringLiteral("Travel");

}  // namespace

TravelSessionStore::TravelSessionStore(ConfigManager& config, const QString& baseDir,
                                       QObject* parent)
    : QObject(parent), config_(config), baseDir_(baseDir) {
  io_.setMaxThreadCount(1);
  QDir().mkpath(baseDir_);
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  paths_ = Paths{dir, dir + u'/' + kIndexName};
  startLoad();
}

TravelSessionStore::~TravelSessionStore() {
  io_.waitForDone();
}

TravelSessionStore::Paths TravelSessionStore::paths() const {
  const QMutexLocker lock(&pathsLock_);
  return paths_;
}

void TravelSessionStore::waitForIdle() {
  io_.waitForDone();
}

QString TravelSessionStore::titleFor(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype lineEnd = trimmed.indexOf(u'\n');
  return PresentationRecords::firstGraphemes(lineEnd < 0 ? trimmed : trimmed.left(lineEnd),
                                             maxTitleLength);
}

TravelSessionStore::Loaded TravelSessionStore::loadIndex(const Paths& paths) {
  Loaded loaded;
  QFile file(paths.indexPath);
  if (!file.open(QIODevice::ReadOnly)) return loaded;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  TravelSessionList list;
  bool whole = document.isArray();
  for (const QJsonValue& element : document.array()) {
    const std::optional<TravelSessionSummary> entry = TravelSessionSummary::fromJson(element);
    if (!entry) {
      whole = false;
      break;
    }
    if (entry->messages.isEmpty())
      loaded.dropped = true;
    else
      list.append(*entry);
  }
  if (!whole) {
    loaded.unreadable = true;
    loaded.dropped = false;
    return loaded;
  }
  loaded.sessions = list;
  return loaded;
}

void TravelSessionStore::startLoad() {
  const Paths copy = paths();
  const quint64 generation = generation_;
  const OwnerStamp stamp = config_.ownerStamp();
  io_.start([self = QPointer(this), copy, generation, stamp] {
    const Loaded loaded = loadIndex(copy);
    postToMain(self,
               [self, loaded, generation, stamp] { self->applyLoaded(loaded, generation, stamp); });
  });
}

void TravelSessionStore::applyLoaded(const Loaded& loaded, quint64 generation,
                                     const OwnerStamp& stamp) {
  if (generation != generation_) return;
  if (!config_.ownsWork(stamp)) {
    AppLogger::shared().log(kStoreLogTag, QStringLiteral("丢弃上一个账号的出差记录"));
    return;
  }
  loaded_ = true;
  indexUnreadable_ = loaded.unreadable;
  if (loaded.sessions) {
    setSessions(*loaded.sessions);
    if (loaded.dropped) persist();
  }
  for (const std::function<void()>& change : std::exchange(waitingForLoad_, {})) change();
}

void TravelSessionStore::whenLoaded(std::function<void()> change) {
  if (loaded_)
    change();
  else
    waitingForLoad_.append(std::move(change));
}

void TravelSessionStore::reloadForAccountChange() {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this] { reloadForAccountChange(); });
    return;
  }
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  {
    const QMutexLocker lock(&pathsLock_);
    paths_ = Paths{dir, dir + u'/' + kIndexName};
  }
  ++generation_;
  loaded_ = false;
  indexUnreadable_ = false;
  // Changes asked for the previous account's list do not move to the new one.
  waitingForLoad_.clear();
  setSessions({});
  startLoad();
}

void TravelSessionStore::save(const QUuid& id, const QList<TravelMessage>& messages) {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this, id, messages] { save(id, messages); });
    return;
  }
  const auto firstUser = std::find_if(messages.begin(), messages.end(), [](const TravelMessage& m) {
    return m.role == TravelMessage::Role::user;
  });
  if (firstUser == messages.end()) return;
  TravelSessionSummary entry{id, titleFor(firstUser->text), QDateTime::currentDateTimeUtc(), {}};
  for (const TravelMessage& message : messages) {
    const QString text = trimTravelBlanks(message.text);
    if (message.isStreaming || text.isEmpty()) continue;
    entry.messages.append(StoredMessage{message.role == TravelMessage::Role::user
                                            ? QStringLiteral("user")
                                            : QStringLiteral("assistant"),
                                        text, std::nullopt});
  }
  whenLoaded([this, entry]() mutable {
    TravelSessionList list = sessions();
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const TravelSessionSummary& s) { return s.id == entry.id; });
    if (found != list.end()) {
      entry.createdAt = found->createdAt;
      *found = entry;
    } else {
      list.prepend(entry);
    }
    while (list.size() > maxSessions) list.removeLast();
    setSessions(list);
    persist();
  });
}

void TravelSessionStore::remove(const TravelSessionSummary& summary) {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this, summary] { remove(summary); });
    return;
  }
  whenLoaded([this, id = summary.id] {
    TravelSessionList list = sessions();
    list.removeIf([&](const TravelSessionSummary& s) { return s.id == id; });
    setSessions(list);
    persist();
  });
}

void TravelSessionStore::persist() {
  QJsonArray entries;
  for (const TravelSessionSummary& session : sessions()) entries.append(session.toJson());
  const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
  const QString path = paths().indexPath;
  const bool keepAside = std::exchange(indexUnreadable_, false);
  io_.start([bytes, path, keepAside] {
    // A file that did not decode may still be mended by hand; it is not written over.
    if (keepAside && QFile::exists(path)) {
      QFile::remove(path + QStringLiteral(".bad"));
      QFile::rename(path, path + QStringLiteral(".bad"));
    }
    writeFileAtomically(path, bytes);
  });
}
