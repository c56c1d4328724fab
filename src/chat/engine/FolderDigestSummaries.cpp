#include "chat/engine/FolderDigest.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/GraphemeCut.h"
#include "chat/engine/LocalFolderPath.h"
#include "core/StrictUtf8.h"
#include "platform/AtomicFile.h"
#include "platform/pdftext/PdfPageText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cmath>

// One-line digests of a bound folder's documents, cached in the folder's ".velto/index.json"
// and made again only for files whose time or size changed, a few per refresh. Nothing here
// logs or fails: whatever cannot be read simply gets no digest.

namespace {

// One candidate file of a refresh.
struct SummaryCand {
  QString rel;
  QString abs;
  double mtime = 0;
  qint64 size = 0;
};

using SummaryCache = QHash<QString, FolderDigest::SummaryCacheItem>;

// A descriptor of the regular file at `path` (not itself a link), opened without blocking so a
// pipe or a device never stalls the scan; -1 for anything else.
int summaryOpenRegular(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first `maxBytes` of the regular file at `path`; none when it is no such file.
std::optional<QByteArray> summaryReadHead(const QString& path, qint64 maxBytes) {
  const int fd = summaryOpenRegular(path);
  if (fd < 0) return std::nullopt;
  QByteArray bytes(qsizetype(maxBytes), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += got;
  }
  ::close(fd);  // a failing close changes nothing that was read
  bytes.truncate(filled);
  return bytes;
}

QStringView summaryTrim(QStringView line) {
  while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t')) line = line.sliced(1);
  while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t')) line.chop(1);
  return line;
}

// The lines of `text` split at any line break, trimmed of spaces and tabs, empty ones dropped.
QStringList summaryLines(const QString& text) {
  static const QRegularExpression breaks(
      QStringLiteral("\\r\\n|[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
  QStringList lines;
  for (const QString& line : text.split(breaks)) {
    const QStringView trimmed = summaryTrim(line);
    if (!trimmed.isEmpty()) lines.append(trimmed.toString());
  }
  return lines;
}

// At most 100 characters, a longer digest cut with "…".
QString summaryCut(const QString& digest) {
  if (const std::optional<qsizetype> cut = GraphemeCut::prefixLength(digest, 100))
    return digest.first(*cut) + QStringLiteral("…");
  return digest;
}

QString summaryExtension(const QString& relative) {
  const QString name = relative.sliced(relative.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.sliced(dot + 1).toLower();
}

// The index file decoded; empty when it is missing or any entry is incomplete.
SummaryCache summaryReadIndex(const QString& folder) {
  const std::optional<QByteArray> bytes =
      summaryReadHead(FolderDigest::summaryIndexPath(folder), 64 * 1024 * 1024);
  if (!bytes) return {};
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  SummaryCache cache;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    const QJsonValue mtime = entry.value(QStringLiteral("mtime"));
    const QJsonValue size = entry.value(QStringLiteral("size"));
    const QJsonValue summary = entry.value(QStringLiteral("summary"));
    if (!it.value().isObject() || !mtime.isDouble() || !size.isDouble() || !summary.isString())
      return {};
    const double sizeValue = size.toDouble();
    if (std::floor(sizeValue) != sizeValue) return {};
    cache.insert(it.key(), {mtime.toDouble(), qint64(sizeValue), summary.toString()});
  }
  return cache;
}

// Written compact with each slash escaped, as the index has always been written; readers take
// either form.
void summaryWriteIndex(const QString& folder, const SummaryCache& cache) {
  const QString root = LocalFolderPath::expandTilde(folder);
  const QString hidden = QDir(root).filePath(QStringLiteral(".velto"));
  // A ".velto" that is a link could lead the write out of the folder.
  struct stat status {};
  if (::lstat(QFile::encodeName(hidden).constData(), &status) == 0 && !S_ISDIR(status.st_mode))
    return;
  if (!QDir().mkpath(hidden)) return;
  QJsonObject object;
  for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
    object.insert(it.key(),
                  QJsonObject{{"mtime", it->mtime}, {"size", it->size}, {"summary", it->summary}});
  }
  QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
  bytes.replace("/", "\\/");
  writeFileAtomically(FolderDigest::summaryIndexPath(folder), bytes);
}

// The candidate for `relative` when it is a regular file inside the folder.
std::optional<SummaryCand> summaryCandidate(const QString& canonicalRoot, const QString& root,
                                            const QString& relative) {
  const QString joined = QDir(root).filePath(relative);
  const QString canonical = QFileInfo(joined).canonicalFilePath();
  const QString prefix = canonicalRoot.endsWith(u'/') ? canonicalRoot : canonicalRoot + u'/';
  if (canonical.isEmpty() || !canonical.startsWith(prefix)) return std::nullopt;
  struct stat status {};
  if (::stat(QFile::encodeName(canonical).constData(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;
  const double mtime = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
  return SummaryCand{relative, canonical, mtime, qint64(status.st_size)};
}

}  // namespace

const QStringList& FolderDigest::summarizableExtensions() {
  static const QStringList extensions{QStringLiteral("xlsx"),     QStringLiteral("xls"),
                                      QStringLiteral("xlsm"),     QStringLiteral("csv"),
                                      QStringLiteral("md"),       QStringLiteral("txt"),
                                      QStringLiteral("markdown"), QStringLiteral("docx"),
                                      QStringLiteral("pptx"),     QStringLiteral("pdf")};
  return extensions;
}

QString FolderDigest::summaryIndexPath(const QString& folder) {
  return QDir(LocalFolderPath::expandTilde(folder)).filePath(QStringLiteral(".velto/index.json"));
}

QHash<QString, QString> FolderDigest::readFolderSummaries(const QString& folder) {
  if (folder.isEmpty()) return {};
  QHash<QString, QString> summaries;
  const SummaryCache cache = summaryReadIndex(folder);
  for (auto it = cache.cbegin(); it != cache.cend(); ++it)
    if (!it->summary.isEmpty()) summaries.insert(it.key(), it->summary);
  return summaries;
}

QHash<QString, QString> FolderDigest::refreshFolderSummaries(
    const QString& folder, const QStringList& paths, const QHash<QString, QString>& previous) {
  const QString root = LocalFolderPath::expandTilde(folder);
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty()) return {};
  SummaryCache cache = summaryReadIndex(folder);

  QList<SummaryCand> candidates;
  for (const QString& relative : paths) {
    if (!summarizableExtensions().contains(summaryExtension(relative))) continue;
    if (std::optional<SummaryCand> candidate = summaryCandidate(canonicalRoot, root, relative))
      candidates.append(std::move(*candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SummaryCand& a, const SummaryCand& b) { return a.mtime > b.mtime; });

  QHash<QString, QString> result;
  qsizetype total = 0;
  int attempts = 0;
  bool changed = false;
  for (const SummaryCand& candidate : std::as_const(candidates)) {
    if (total >= ChatEngineTimings::summaryCharacterBudget) break;
    const auto cached = cache.constFind(candidate.rel);
    if (cached != cache.cend() && std::abs(cached->mtime - candidate.mtime) < 1.0 &&
        cached->size == candidate.size) {
      if (!cached->summary.isEmpty()) {
        result.insert(candidate.rel, cached->summary);
        total += cached->summary.size();
      }
      continue;
    }
    if (attempts >= ChatEngineTimings::summaryDigestAttempts) {
      const QString earlier = previous.value(candidate.rel);
      if (!earlier.isEmpty()) {
        result.insert(candidate.rel, earlier);
        total += earlier.size();
      }
      continue;
    }
    ++attempts;
    const QString digest = digestFile(candidate.abs, candidate.rel);
    if (!digest.isEmpty()) {
      cache.insert(candidate.rel, {candidate.mtime, candidate.size, digest});
      result.insert(candidate.rel, digest);
      total += digest.size();
      changed = true;
    } else if (cache.remove(candidate.rel) > 0) {
      changed = true;
    }
  }

  QSet<QString> kept;
  for (const SummaryCand& candidate : std::as_const(candidates)) kept.insert(candidate.rel);
  for (auto it = cache.begin(); it != cache.end();) {
    if (kept.contains(it.key())) {
      ++it;
    } else {
      it = cache.erase(it);
      changed = true;
    }
  }
  if (changed) summaryWriteIndex(folder, cache);
  return result;
}

QString FolderDigest::digestFile(const QString& fullPath, const QString& relativePath) {
  const QString extension = summaryExtension(relativePath);
  if (extension == u"xlsx" || extension == u"xls" || extension == u"xlsm")
    return spreadsheetDigest(fullPath);
  if (extension == u"csv") return csvDigest(fullPath);
  if (extension == u"docx") return officeTextDigest(fullPath, QStringLiteral("Word"), 10);
  if (extension == u"pptx") return officeTextDigest(fullPath, QStringLiteral("PPT"), 10);
  if (extension == u"pdf") return pdfDigest(fullPath);
  return textDigest(fullPath);
}

QString FolderDigest::csvDigest(const QString& fullPath) {
  const std::optional<QByteArray> bytes =
      summaryReadHead(fullPath, ChatEngineTimings::csvDigestReadBytes);
  if (!bytes) return {};
  const QString text = strictUtf8(*bytes).value_or(QString::fromLatin1(*bytes));
  static const QRegularExpression breaks(
      QStringLiteral("\\r\\n|[\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]"));
  QStringList lines = text.split(breaks, Qt::SkipEmptyParts);
  if (lines.isEmpty()) return {};
  QStringList fields;
  const QStringList header = lines.first().split(u',');
  for (qsizetype i = 0; i < header.size() && i < 6; ++i) {
    QStringView field(header.at(i));
    const auto strip = [](QChar c) { return c == u' ' || c == u'"'; };
    while (!field.isEmpty() && strip(field.front())) field = field.sliced(1);
    while (!field.isEmpty() && strip(field.back())) field.chop(1);
    if (!field.isEmpty()) fields.append(field.toString());
  }
  QString digest =
      QStringLiteral("CSV ") + QString::number(lines.size() - 1) + QStringLiteral("行");
  if (!fields.isEmpty()) digest += QStringLiteral("，表头：") + fields.join(u'/');
  return digest;
}

QString FolderDigest::textDigest(const QString& fullPath) {
  const std::optional<QByteArray> bytes =
      summaryReadHead(fullPath, ChatEngineTimings::textDigestReadBytes);
  if (!bytes) return {};
  const std::optional<QString> text = strictUtf8(*bytes);
  if (!text) return {};
  const QStringList lines = summaryLines(*text);
  if (lines.isEmpty()) return {};
  const QString title = stripMarkdownMarkers(lines.first());
  if (title.isEmpty()) return {};
  QStringList headings;
  for (qsizetype i = 1; i < lines.size() && headings.size() < 3; ++i) {
    if (!lines.at(i).startsWith(u'#')) continue;
    headings.append(lines.at(i));
  }
  QStringList parts;
  for (const QString& heading : std::as_const(headings)) {
    const QString stripped = stripMarkdownMarkers(heading);
    if (!stripped.isEmpty()) parts.append(stripped);
  }
  if (parts.isEmpty()) {
    for (qsizetype i = 1; i < lines.size() && i <= 2; ++i) {
      const QString stripped = stripMarkdownMarkers(lines.at(i));
      if (!stripped.isEmpty()) parts.append(stripped);
    }
  }
  const QString digest =
      parts.isEmpty() ? title : title + QStringLiteral(" ｜ ") + parts.join(QStringLiteral(" / "));
  return summaryCut(digest);
}

QString FolderDigest::pdfDigest(const QString& fullPath) {
  // The document is loaded by path, so it must be a regular file inside the folder first.
  const PdfReader reader = pdfReader();
  if (!reader) return {};
  const int fd = summaryOpenRegular(fullPath);
  if (fd < 0) return {};
  ::close(fd);
  const std::optional<PdfPageText> document = reader(fullPath, 2);
  if (!document) return {};
  QStringList lines;
  for (const QString& text : document->pages) {
    for (const QString& line : summaryLines(text)) {
      if (lines.size() >= 4) break;
      lines.append(line);
    }
    if (lines.size() >= 4) break;
  }
  if (lines.isEmpty()) return {};
  return summaryCut(QStringLiteral("PDF ") + QString::number(document->pageCount) +
                    QStringLiteral("页：") + lines.join(QStringLiteral(" / ")));
}

QString FolderDigest::stripMarkdownMarkers(const QString& line) {
  static const QRegularExpression heading(QStringLiteral("^#+\\s*"));
  static const QRegularExpression bullet(QStringLiteral("^[-*+]\\s+"));
  QString stripped = line;
  stripped.remove(heading);
  stripped.remove(bullet);
  return stripped;
}
