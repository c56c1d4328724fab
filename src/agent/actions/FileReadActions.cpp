#include "agent/actions/FileReadActions.h"

#include "agent/actions/FileSnapshots.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"
#include "chat/engine/ActionScope.h"
#include "core/JsonRead.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

std::optional<QString> readDecodeUtf8(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(bytes);
  if (decode.hasError()) return std::nullopt;
  return text;
}

// A backup in the snapshot store whose source file lies in the call's scope; the store sits
// outside every project folder, so its copies are admitted one by one.
std::optional<ScopedPath::Bound> readSnapshotCopy(const ActionCall& call, const QString& raw) {
  const QString trimmed = ActionScope::trimBlanks(raw);
  if (!trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1Char('~')))
    return std::nullopt;
  const std::optional<QString> canonical = ScopedPath::canonicalPath(trimmed);
  const QString store = FileSnapshots::storeFolder(call.home);
  if (!canonical || !canonical->startsWith(store + QLatin1Char('/'))) return std::nullopt;
  const QStringList rest = canonical->mid(store.size() + 1).split(QLatin1Char('/'));
  if (rest.size() != 2 || rest.at(0).isEmpty() || rest.at(1).isEmpty() ||
      rest.at(1) == FileSnapshots::originFileName())
    return std::nullopt;
  const QString keyFolder = store + QLatin1Char('/') + rest.at(0);
  const BeneathFile::Contents origin = BeneathFile::read(
      store, keyFolder + QLatin1Char('/') + FileSnapshots::originFileName(), 64 * 1024);
  if (origin.attributesError != 0 || origin.readError != 0 || origin.tooLarge) return std::nullopt;
  const QString source = readDecodeUtf8(origin.bytes).value_or(QString()).trimmed();
  if (!source.startsWith(QLatin1Char('/')) || !call.check(source).ok()) return std::nullopt;
  return ScopedPath::Bound::accepted(*canonical, store);
}

// The folder that `path` names, listed with the names in ascending order; or the failure reply.
struct ReadListing {
  QByteArray failure;
  QString path;
  QList<BeneathFile::Entry> entries;
};

ReadListing readListing(const ActionCall& call, const QString& failedPrefix) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return {ActionReply::error(QStringLiteral("missing path")), {}, {}};
  const ScopedPath::Bound bound = call.resolve(*raw);
  if (!bound.ok()) return {ActionReply::error(bound.refusal), {}, {}};
  ReadListing listing{{}, bound.path, {}};
  if (const int error = BeneathFile::list(bound.root, bound.path, &listing.entries))
    return {ActionReply::error(failedPrefix + BeneathFile::describe(error)), {}, {}};
  std::sort(
      listing.entries.begin(), listing.entries.end(),
      [](const BeneathFile::Entry& a, const BeneathFile::Entry& b) { return a.name < b.name; });
  return listing;
}

// The name as matched: lower case, accents taken off.
QString readFoldedName(const QString& name) {
  const QString decomposed = name.normalized(QString::NormalizationForm_D);
  QString folded;
  folded.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    if (c.category() != QChar::Mark_NonSpacing) folded.append(c);
  }
  return folded.toCaseFolded();
}

QString readLowerExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

struct SearchWalk {
  QString root;
  QString query;
  QSet<QString> extensions;
  qint64 limit = 0;
  QString home;
  QDeadlineTimer deadline;
  QJsonArray results;
  bool truncated = false;
};

QJsonObject readSearchEntry(const QString& path, const BeneathFile::Entry& entry) {
  return {{QStringLiteral("name"), entry.name},
          {QStringLiteral("path"), path},
          {QStringLiteral("size"), entry.attributesRead ? entry.size : 0},
          {QStringLiteral("mtime"),
           entry.attributesRead
               ? QDateTime::fromSecsSinceEpoch(entry.modifiedSecs, Qt::UTC).toString(Qt::ISODate)
               : QString()},
          {QStringLiteral("is_dir"), false}};
}

// Walks the folders below the root without following links and without entering protected
// folders; stops at the limit (one more match marks the results cut) or at the deadline.
void readSearchFolder(SearchWalk& walk, const QString& folder) {
  QList<BeneathFile::Entry> entries;
  if (BeneathFile::list(walk.root, folder, &entries) != 0) return;
  QStringList subfolders;
  for (const BeneathFile::Entry& entry : entries) {
    if (walk.truncated || walk.deadline.hasExpired()) return;
    const QString path = folder + QLatin1Char('/') + entry.name;
    if (!entry.attributesRead || entry.isLink) continue;
    if (entry.isDir) {
      if (!ScopedPath::isProtectedLocation(path, walk.home)) subfolders.append(path);
      continue;
    }
    if (!readFoldedName(entry.name).contains(walk.query)) continue;
    if (!walk.extensions.isEmpty() && !walk.extensions.contains(readLowerExtension(entry.name)))
      continue;
    if (walk.results.size() >= std::max<qint64>(walk.limit, 1)) {
      walk.truncated = true;
      return;
    }
    walk.results.append(readSearchEntry(path, entry));
  }
  for (const QString& subfolder : subfolders) readSearchFolder(walk, subfolder);
}

}  // namespace

QByteArray FileReadActions::fileRead(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return ActionReply::error(QStringLiteral("missing path"));
  ScopedPath::Bound bound = call.resolve(*raw);
  if (!bound.ok()) {
    const std::optional<ScopedPath::Bound> snapshot = readSnapshotCopy(call, *raw);
    if (!snapshot) return ActionReply::error(bound.refusal);
    bound = *snapshot;
  }
  const BeneathFile::Contents contents =
      BeneathFile::read(bound.root, bound.path, NativeActionLimits::fileReadMaxBytes);
  const QString failed = QStringLiteral("file_read failed: ");
  if (contents.attributesError != 0)
    return ActionReply::error(failed + BeneathFile::describe(contents.attributesError));
  if (contents.tooLarge) return ActionReply::error(QStringLiteral("file too large (>5MB)"));
  if (contents.readError != 0)
    return ActionReply::error(failed + BeneathFile::describe(contents.readError));
  const std::optional<QString> text = readDecodeUtf8(contents.bytes);
  if (!text) return ActionReply::error(failed + QStringLiteral("the file is not UTF-8 text"));
  return ActionReply::ok({{QStringLiteral("content"), *text},
                          {QStringLiteral("path"), bound.path},
                          {QStringLiteral("size"), contents.size}});
}

QByteArray FileReadActions::fileList(const ActionCall& call) {
  const ReadListing listing = readListing(call, QStringLiteral("file_list failed: "));
  if (!listing.failure.isEmpty()) return listing.failure;
  QJsonArray files;
  for (const BeneathFile::Entry& entry : listing.entries) {
    files.append(
        QJsonObject{{QStringLiteral("name"), entry.name},
                    {QStringLiteral("is_dir"), entry.isDir},
                    {QStringLiteral("path"), listing.path + QLatin1Char('/') + entry.name}});
  }
  return ActionReply::ok({{QStringLiteral("files"), files},
                          {QStringLiteral("count"), static_cast<qint64>(files.size())}});
}

QByteArray FileReadActions::fileSearch(const ActionCall& call) {
  const QString query = JsonRead::stringOr(call.arguments, QStringLiteral("query"));
  if (query.isEmpty()) return ActionReply::error(QStringLiteral("missing query"));
  if (call.binding.kind == NativeFolderBinding::Kind::unresolved)
    return ActionReply::error(call.binding.reason);
  const QJsonValue limitValue = call.arguments.value(QStringLiteral("max_results"));
  const qint64 limit = limitValue.isDouble() ? static_cast<qint64>(limitValue.toDouble())
                                             : NativeActionLimits::searchDefaultResults;
  QSet<QString> extensions;
  for (QString piece :
       JsonRead::stringOr(call.arguments, QStringLiteral("ext"))
           .split(QRegularExpression(QStringLiteral("[,\\s]")), Qt::SkipEmptyParts)) {
    piece = piece.toLower().remove(QLatin1Char('.'));
    if (!piece.isEmpty()) extensions.insert(piece);
  }
  const QString path = JsonRead::stringOr(call.arguments, QStringLiteral("path"));
  const ScopedPath::Bound bound = call.resolve(path.isEmpty() ? call.binding.path : path);
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  SearchWalk walk{
      .root = bound.path,
      .query = readFoldedName(QString(query).remove(QLatin1Char('\''))),
      .extensions = extensions,
      .limit = limit,
      .home = call.home,
      .deadline = QDeadlineTimer(NativeActionLimits::searchTimeLimit),
      .results = {},
      .truncated = false,
  };
  readSearchFolder(walk, bound.path);
  return ActionReply::ok({{QStringLiteral("results"), walk.results},
                          {QStringLiteral("count"), static_cast<qint64>(walk.results.size())},
                          {QStringLiteral("truncated"), walk.truncated},
                          {QStringLiteral("searched_roots"), QJsonArray{bound.path}}});
}

QByteArray FileReadActions::readFile(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return ActionReply::error(QStringLiteral("missing path"));
  const ScopedPath::Bound bound = call.resolve(*raw);
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  const BeneathFile::Contents contents = BeneathFile::read(bound.root, bound.path, std::nullopt);
  const int error = contents.attributesError != 0 ? contents.attributesError : contents.readError;
  const QString failed = QStringLiteral("read_file failed: ");
  if (error != 0) return ActionReply::error(failed + BeneathFile::describe(error));
  const std::optional<QString> text = readDecodeUtf8(contents.bytes);
  if (!text) return ActionReply::error(failed + QStringLiteral("the file is not UTF-8 text"));
  return ActionReply::ok(
      {{QStringLiteral("path"), bound.path}, {QStringLiteral("content"), *text}});
}

QByteArray FileReadActions::listFiles(const ActionCall& call) {
  const ReadListing listing = readListing(call, QStringLiteral("list_files failed: "));
  if (!listing.failure.isEmpty()) return listing.failure;
  QJsonArray names;
  for (const BeneathFile::Entry& entry : listing.entries) names.append(entry.name);
  return ActionReply::ok(
      {{QStringLiteral("path"), listing.path}, {QStringLiteral("files"), names}});
}
