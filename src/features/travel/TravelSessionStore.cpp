#include "features/travel/TravelSessionStore.h"

#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>

TravelSessionStore::TravelSessionStore(ConfigManager& config, const QString& baseDir,
                                       QObject* parent)
    : QObject(parent),
      index_(config, baseDir, TenantSessionFolder::SetAside::bad,
             {.read = &TravelSessionStore::readIndex,
              .toJson = [](const TravelSessionSummary& session) { return session.toJson(); },
              .publish = [this](const TravelSessionList& list) { setSessions(list); }},
             this) {}

TravelSessionStore::~TravelSessionStore() = default;

QString TravelSessionStore::titleFor(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype lineEnd = trimmed.indexOf(u'\n');
  return PresentationRecords::firstGraphemes(lineEnd < 0 ? trimmed : trimmed.left(lineEnd),
                                             maxTitleLength);
}

TenantSessionIndex<TravelSessionSummary>::Read TravelSessionStore::readIndex(const Paths& paths) {
  TenantSessionIndex<TravelSessionSummary>::Read read;
  QFile file(paths.indexPath);
  if (!file.open(QIODevice::ReadOnly)) return read;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  bool whole = document.isArray();
  for (const QJsonValue& element : document.array()) {
    const std::optional<TravelSessionSummary> entry = TravelSessionSummary::fromJson(element);
    if (!entry) {
      whole = false;
      break;
    }
    // An entry without messages is left out, and the file rewritten without it.
    if (entry->messages.isEmpty())
      read.rewrite = true;
    else
      read.sessions.append(*entry);
  }
  if (!whole) return {.sessions = {}, .damaged = true, .rewrite = false};
  return read;
}

void TravelSessionStore::reloadForAccountChange() {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this] { reloadForAccountChange(); });
    return;
  }
  index_.reload();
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
  index_.change([&](TravelSessionList& list) {
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const TravelSessionSummary& s) { return s.id == entry.id; });
    if (found != list.end()) {
      entry.createdAt = found->createdAt;
      *found = entry;
    } else {
      list.prepend(entry);
    }
    while (list.size() > maxSessions) list.removeLast();
  });
}

void TravelSessionStore::remove(const TravelSessionSummary& summary) {
  if (!MainThreadCheck::isMainThread()) {
    postToMain(this, [this, summary] { remove(summary); });
    return;
  }
  index_.change([id = summary.id](TravelSessionList& list) {
    list.removeIf([&](const TravelSessionSummary& s) { return s.id == id; });
  });
}
