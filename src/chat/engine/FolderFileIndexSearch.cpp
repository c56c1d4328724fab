#include "chat/engine/FolderFileIndex.h"

#include "chat/engine/GraphemeCut.h"
#include "chat/engine/LocalFolderPath.h"
#include "core/StrictUtf8.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <optional>

namespace {

constexpr qsizetype kFolderIndexSnippetLength = 80;

bool folderIndexIsNewline(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QList<QStringView> folderIndexLines(QStringView text) {
  QList<QStringView> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!folderIndexIsNewline(text.at(i))) continue;
    lines.append(text.sliced(start, i - start));
    start = i + 1;
  }
  lines.append(text.sliced(start));
  return lines;
}

QStringView folderIndexTrimBlanks(QStringView line) {
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (!line.isEmpty() && blank(line.front())) line = line.sliced(1);
  while (!line.isEmpty() && blank(line.back())) line.chop(1);
  return line;
}

// The first `maxBytes` of a regular file at `path`, which must not itself be a link; none for
// anything else. Opening without blocking keeps a pipe or a device from stalling the turn; the
// type is checked on the opened descriptor, so a file swapped after the path was checked is
// still refused.
std::optional<QByteArray> folderIndexReadHead(const QString& path, qint64 maxBytes) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes(static_cast<qsizetype>(maxBytes), Qt::Uninitialized);
  qsizetype filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got =
        ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += got;
  }
  ::close(fd);
  bytes.truncate(filled);
  return bytes;
}

// The file's canonical path when it lies inside `root` (itself canonical); none when it is
// missing or a link leads it out of the folder.
std::optional<QString> folderIndexInside(const QString& root, const QString& relative) {
  const QString canonical = QFileInfo(root + QLatin1Char('/') + relative).canonicalFilePath();
  if (canonical.isEmpty()) return std::nullopt;
  const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
  if (!canonical.startsWith(prefix)) return std::nullopt;
  return canonical;
}

}  // namespace

QString FolderFileIndex::snippet(const QString& text, const QString& lowered,
                                 const QStringList& matchedTerms) {
  const QList<QStringView> lines = folderIndexLines(text);
  const QList<QStringView> loweredLines = folderIndexLines(lowered);
  for (qsizetype i = 0; i < loweredLines.size() && i < lines.size(); ++i) {
    const QStringView line = loweredLines.at(i);
    const bool holdsTerm = std::any_of(matchedTerms.begin(), matchedTerms.end(),
                                       [line](const QString& term) { return line.contains(term); });
    if (!holdsTerm) continue;
    const QString trimmed = folderIndexTrimBlanks(lines.at(i)).toString();
    if (trimmed.isEmpty()) continue;
    if (const std::optional<qsizetype> cut =
            GraphemeCut::prefixLength(trimmed, kFolderIndexSnippetLength))
      return trimmed.first(*cut) + QStringLiteral("…");
    return trimmed;
  }
  return {};
}

ContentSearchResult FolderFileIndex::searchContent(const QString& folder, const QStringList& terms,
                                                   const QStringList& paths, int limit,
                                                   const ContentSearchLimits& limits) {
  QStringList remaining;
  for (const QString& term : terms)
    if (!searchStopTerms().contains(term) && !remaining.contains(term)) remaining.append(term);
  if (remaining.isEmpty()) return {};

  const ContentSearchLimits::Now now =
      limits.now ? limits.now : [] { return std::chrono::steady_clock::now(); };
  const auto start = now();
  const QString root = QFileInfo(LocalFolderPath::expandTilde(folder)).canonicalFilePath();
  ContentSearchResult result;
  if (root.isEmpty()) return result;

  for (const QString& relative : paths) {
    if (!contentSearchExtensions().contains(pathExtension(relative))) continue;
    if (result.scanned >= limits.maxFiles || now() - start > limits.budget) {
      result.truncated = true;
      break;
    }
    const std::optional<QString> file = folderIndexInside(root, relative);
    if (!file) continue;
    const std::optional<QByteArray> head = folderIndexReadHead(*file, limits.maxBytesPerFile);
    if (!head) continue;
    const std::optional<QString> text = strictUtf8(*head);
    if (!text) continue;
    ++result.scanned;
    const QString lowered = text->toLower();
    QStringList matched;
    for (const QString& term : remaining)
      if (lowered.contains(term)) matched.append(term);
    if (matched.isEmpty()) continue;
    result.hits.append({relative, snippet(*text, lowered, matched), int(matched.size())});
  }
  std::sort(result.hits.begin(), result.hits.end(), [](const ContentHit& a, const ContentHit& b) {
    return a.matched != b.matched ? a.matched > b.matched : a.path < b.path;
  });
  if (result.hits.size() > limit) result.hits.resize(std::max(limit, 0));
  return result;
}
