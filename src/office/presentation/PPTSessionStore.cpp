#include "office/presentation/PPTSessionStore.h"

#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kIndexName = QStringLiteral("index.json");
const QString kInputSuffix = QStringLiteral(".input.md");

QString sessionFile(const QString& dir, const QUuid& id, const QString& suffix) {
  return dir + u'/' + PresentationRecords::uuidText(id) + suffix;
}

std::optional<QString> readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

// Blanks of one line: tabs and space separators; line breaks are not blanks here.
bool isLineBlank(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimLineBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isLineBlank(text.at(start))) ++start;
  while (end > start && isLineBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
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
        .messages = {StoredMessage{QStringLiteral("assistant"), QStringLiteral("✅ 瑞士风 PPT 已生成"),
                                   std::nullopt}},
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
  return start.startsWith(QStringLiteral("<!doctype html")) || start.startsWith(QStringLiteral("<html"));
}

}  // namespace

PPTSessionStore::PPTSessionStore(ConfigManager& config, const QString& baseDir, QObject* parent)
    : QObject(parent), config_(config), baseDir_(baseDir) {
  io_.setMaxThreadCount(1);
  QDir().mkpath(baseDir_);
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  paths_ = Paths{dir, dir + u'/' + kIndexName};
  const Paths copy = paths_;
  enqueue([self = QPointer(this), copy] {
    IndexRead read = readIndex(copy);
    postToMain(self, [self, read] { self->applyLoaded(read, 0); });
  });
}

PPTSessionStore::~PPTSessionStore() {
  io_.waitForDone();
}

PPTSessionStore::Paths PPTSessionStore::paths() const {
  const QMutexLocker lock(&pathsLock_);
  return paths_;
}

void PPTSessionStore::waitForIdle() {
  io_.waitForDone();
}

void PPTSessionStore::enqueue(std::function<void()> job) {
  io_.start(std::move(job));
}

void PPTSessionStore::writeUTF8(const QString& text, const QString& path) {
  writeFileAtomically(path, text.toUtf8());
}

QString PPTSessionStore::swissTitleFromMarkdown(const QString& markdown) {
  for (const QString& line : markdown.split(u'\n', Qt::SkipEmptyParts)) {
    QString title = trimLineBlanks(line);
    title.remove(u'#');
    title = trimLineBlanks(title);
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
  read.adopted = adoptLegacyDecks(read.sessions, paths.dir);
  return read;
}

void PPTSessionStore::applyLoaded(const IndexRead& read, quint64 generation) {
  if (generation != generation_ || loaded_) return;
  takeList(read);
}

void PPTSessionStore::takeList(const IndexRead& read) {
  setSessions(read.sessions);
  loaded_ = true;
  indexDamaged_ = read.damaged;
  if (read.adopted) persistIndex();
}

void PPTSessionStore::ensureLoaded() {
  if (loaded_) return;
  takeList(readIndex(paths()));
}

void PPTSessionStore::reloadForCurrentAccount() {
  VELTO_EXPECT_MAIN_THREAD();
  const QString dir = config_.tenantScopedDirectory(baseDir_, true);
  {
    const QMutexLocker lock(&pathsLock_);
    paths_ = Paths{dir, dir + u'/' + kIndexName};
  }
  const quint64 generation = ++generation_;
  loaded_ = false;
  indexDamaged_ = false;
  setSessions({});
  const Paths copy = paths();
  enqueue([self = QPointer(this), copy, generation] {
    IndexRead read = readIndex(copy);
    postToMain(self, [self, read, generation] { self->applyLoaded(read, generation); });
  });
}

void PPTSessionStore::upsert(const PPTSessionSummary& entry) {
  QList<PPTSessionSummary> list = sessions();
  const auto found = std::find_if(list.begin(), list.end(), [&](const PPTSessionSummary& s) {
    return s.id == entry.id;
  });
  if (found != list.end())
    *found = entry;
  else
    list.prepend(entry);
  setSessions(list);
}

QDateTime PPTSessionStore::createdAtOf(const QUuid& id) const {
  for (const PPTSessionSummary& session : sessions())
    if (session.id == id) return session.createdAt;
  return QDateTime::currentDateTimeUtc();
}

void PPTSessionStore::evict(bool withMarkdown) {
  QList<PPTSessionSummary> list = sessions();
  if (list.size() <= maxSessions) return;
  while (list.size() > maxSessions) queueRemoval(list.takeLast().id, withMarkdown);
  setSessions(list);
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
  ensureLoaded();
  const auto firstUser =
      std::find_if(chat.messages.begin(), chat.messages.end(), [](const PPTChatMessage& m) {
        return m.role == PPTChatMessage::Role::user;
      });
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
                           .createdAt = createdAtOf(id),
                           .slideCount = chat.totalSlides,
                           .messages = stored,
                           .engine = std::nullopt});
  evict(false);
  persistIndex();
}

void PPTSessionStore::save(const QUuid& id, const QString& title,
                           const std::optional<QString>& deckHtml, qint64 slideCount,
                           const QList<StoredMessage>& messages,
                           const std::optional<QString>& sourceMarkdown) {
  VELTO_EXPECT_MAIN_THREAD();
  ensureLoaded();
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
                           .createdAt = createdAtOf(id),
                           .slideCount = slideCount,
                           .messages = messages,
                           .engine = QStringLiteral("swiss")});
  evict(true);
  persistIndex();
}

void PPTSessionStore::remove(const PPTSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  QList<PPTSessionSummary> list = sessions();
  list.removeIf([&](const PPTSessionSummary& s) { return s.id == summary.id; });
  setSessions(list);
  queueRemoval(summary.id, true);
  persistIndex();
}

void PPTSessionStore::persistIndex() {
  QJsonArray entries;
  for (const PPTSessionSummary& session : sessions()) entries.append(session.toJson());
  const QByteArray bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
  const QString path = paths().indexPath;
  const bool keepAside = std::exchange(indexDamaged_, false);
  enqueue([bytes, path, keepAside] {
    // What could not be read is not thrown away: it may still be mended by hand.
    if (keepAside && QFile::exists(path))
      QFile::copy(path, path + QStringLiteral(".unreadable-") +
                            QString::number(QDateTime::currentMSecsSinceEpoch()));
    writeFileAtomically(path, bytes);
  });
}
