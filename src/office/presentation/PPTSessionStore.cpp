#include "office/presentation/PPTSessionStore.h"

#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "core/TrimEnds.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kInputSuffix = QStringLiteral(".input.md");

QString sessionFile(const QString& dir, const QUuid& id, const QString& suffix) {
  return dir + u'/' + PresentationRecords::uuidText(id) + suffix;
}

std::optional<QString> readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

// Decks of the slide-deck generator whose files are here but whose entries are not.
bool adoptLegacyDecks(QList<PPTSessionSummary>& sessions, const QString& dir) {
  const QDir folder(dir);
  if (!folder.exists()) return false;
  QSet<QUuid> known;
  for (const PPTSessionSummary& session : sessions) known.insert(session.id);
  QList<PPTSessionSummary> adopted;
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    if (!name.endsWith(kInputSuffix) || name.size() <= kInputSuffix.size()) continue;
    const std::optional<QUuid> id =
        PresentationRecords::parseUuid(name.left(name.size() - kInputSuffix.size()));
    if (!id || known.contains(*id)) continue;
    const QFileInfo deck(sessionFile(dir, *id, QStringLiteral(".html")));
    if (!deck.isFile() || deck.size() <= 200) continue;
    const QString markdown = readText(folder.filePath(name)).value_or(QString());
    const QDateTime modified = deck.lastModified().toUTC();
    adopted.append(PPTSessionSummary{
        .id = *id,
        .title = PPTSessionStore::swissTitleFromMarkdown(markdown),
        .createdAt = modified.isValid() ? modified : QDateTime::currentDateTimeUtc(),
        .slideCount = 0,
        .messages = {StoredMessage{QStringLiteral("assistant"),
                                   QStringLiteral("✅ 瑞士风 PPT 已生成"), std::nullopt}},
        .engine = QStringLiteral("swiss")});
    known.insert(*id);
  }
  if (adopted.isEmpty()) return false;
  sessions.append(adopted);
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const PPTSessionSummary& a, const PPTSessionSummary& b) {
                     return a.createdAt > b.createdAt;
                   });
  return true;
}

// Only a whole HTML document is a deck; prose that mentions a tag stays as written.
bool isHtmlDocument(const QString& text) {
  const QString start = text.trimmed().left(14).toLower();
  return start.startsWith(QStringLiteral("<!doctype html")) ||
         start.startsWith(QStringLiteral("<html"));
}

}  // namespace

PPTSessionStore::PPTSessionStore(ConfigManager& config, const QString& baseDir, QObject* parent)
    : QObject(parent),
      index_(config, baseDir, TenantSessionFolder::SetAside::dated,
             {.read = &PPTSessionStore::readIndex,
              .toJson = [](const PPTSessionSummary& session) { return session.toJson(); },
              .publish = [this](const QList<PPTSessionSummary>& list) { setSessions(list); }},
             this) {}

PPTSessionStore::~PPTSessionStore() = default;

void PPTSessionStore::enqueue(std::function<void()> job) {
  index_.queue().run(std::move(job));
}

void PPTSessionStore::writeUTF8(const QString& text, const QString& path) {
  writeFileAtomically(path, text.toUtf8());
}

QString PPTSessionStore::swissTitleFromMarkdown(const QString& markdown) {
  for (const QString& line : markdown.split(u'\n', Qt::SkipEmptyParts)) {
    QString title = trimmedEnds(line, isTabOrAnySpace);
    title.remove(u'#');
    title = trimmedEnds(title, isTabOrAnySpace);
    if (!title.isEmpty()) return PresentationRecords::firstGraphemes(title, maxTitleLength);
  }
  return QStringLiteral("瑞士风 PPT");
}

PPTSessionStore::IndexRead PPTSessionStore::readIndex(const Paths& paths) {
  IndexRead read;
  QFile file(paths.indexPath);
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray()) read.damaged = true;
    for (const QJsonValue& element : document.array()) {
      if (const std::optional<PPTSessionSummary> entry = PPTSessionSummary::fromJson(element))
        read.sessions.append(*entry);
      else
        read.damaged = true;
    }
  }
  read.rewrite = adoptLegacyDecks(read.sessions, paths.dir);
  return read;
}

void PPTSessionStore::reloadForCurrentAccount() {
  VELTO_EXPECT_MAIN_THREAD();
  index_.reload();
}

void PPTSessionStore::upsert(const PPTSessionSummary& entry, bool withMarkdown) {
  index_.change([&](QList<PPTSessionSummary>& list) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const PPTSessionSummary& s) { return s.id == entry.id; });
    if (found != list.end()) {
      const QDateTime createdAt = found->createdAt;
      *found = entry;
      found->createdAt = createdAt;
    } else {
      list.prepend(entry);
    }
    while (list.size() > maxSessions) queueRemoval(list.takeLast().id, withMarkdown);
  });
}

void PPTSessionStore::queueRemoval(const QUuid& id, bool withMarkdown) {
  const QString dir = paths().dir;
  enqueue([dir, id, withMarkdown] {
    QFile::remove(sessionFile(dir, id, QStringLiteral(".html")));
    if (withMarkdown) QFile::remove(sessionFile(dir, id, kInputSuffix));
  });
}

void PPTSessionStore::saveChat(const QUuid& id, const PPTChatRecord& chat) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto firstUser =
      std::find_if(chat.messages.begin(), chat.messages.end(),
                   [](const PPTChatMessage& m) { return m.role == PPTChatMessage::Role::user; });
  if (firstUser == chat.messages.end()) return;
  QString title = chat.sessionTitle.value_or(QString());
  if (!chat.sessionTitle) {
    title = firstUser->text.trimmed();
    title = title.left(title.indexOf(u'\n') < 0 ? title.size() : title.indexOf(u'\n'));
  }
  QList<StoredMessage> stored;
  for (const PPTChatMessage& message : chat.messages) {
    if (message.text.isEmpty()) continue;
    const bool user = message.role == PPTChatMessage::Role::user;
    stored.append(StoredMessage{
        user ? QStringLiteral("user") : QStringLiteral("assistant"),
        !user && isHtmlDocument(message.text) ? QStringLiteral("✅ PPT 已生成") : message.text,
        std::nullopt});
  }
  if (chat.htmlContent) {
    const QString path = sessionFile(paths().dir, id, QStringLiteral(".html"));
    enqueue([html = *chat.htmlContent, path] { writeUTF8(html, path); });
  }
  upsert(PPTSessionSummary{.id = id,
                           .title = PresentationRecords::firstGraphemes(title, maxTitleLength),
                           .createdAt = QDateTime::currentDateTimeUtc(),
                           .slideCount = chat.totalSlides,
                           .messages = stored,
                           .engine = std::nullopt},
         false);
}

void PPTSessionStore::save(const QUuid& id, const QString& title,
                           const std::optional<QString>& deckHtml, qint64 slideCount,
                           const QList<StoredMessage>& messages,
                           const std::optional<QString>& sourceMarkdown) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString dir = paths().dir;
  if (deckHtml) {
    const QString path = sessionFile(dir, id, QStringLiteral(".html"));
    enqueue([html = *deckHtml, path] { writeUTF8(html, path); });
  }
  if (sourceMarkdown && !sourceMarkdown->isEmpty()) {
    const QString path = sessionFile(dir, id, kInputSuffix);
    enqueue([markdown = *sourceMarkdown, path] { writeUTF8(markdown, path); });
  }
  upsert(PPTSessionSummary{.id = id,
                           .title = PresentationRecords::firstGraphemes(title, maxTitleLength),
                           .createdAt = QDateTime::currentDateTimeUtc(),
                           .slideCount = slideCount,
                           .messages = messages,
                           .engine = QStringLiteral("swiss")},
         true);
}

void PPTSessionStore::remove(const PPTSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  index_.change([id = summary.id](QList<PPTSessionSummary>& list) {
    list.removeIf([&](const PPTSessionSummary& s) { return s.id == id; });
  });
  queueRemoval(summary.id, true);
}
