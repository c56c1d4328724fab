#include "chat/engine/FolderFileIndex.h"

#include <QSet>

#include <algorithm>

namespace {

bool folderIndexIsCJK(char32_t scalar) {
  return (scalar >= 0x3400 && scalar <= 0x9FFF) || (scalar >= 0xF900 && scalar <= 0xFAFF);
}

// A word goes on through letters, numbers and the marks that belong to them.
bool folderIndexIsWordPart(char32_t scalar) {
  return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

// The scalar at `at` and the number of code units it takes (a lone surrogate counts as itself).
std::pair<char32_t, qsizetype> folderIndexScalarAt(const QString& text, qsizetype at) {
  const QChar c = text.at(at);
  if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
    return {QChar::surrogateToUcs4(c, text.at(at + 1)), 2};
  return {c.unicode(), 1};
}

bool folderIndexIsASCII(QStringView word) {
  return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Adds each ASCII word of two or more characters.
void folderIndexAddWords(const QString& lowered, QSet<QString>& terms) {
  qsizetype start = -1;
  for (qsizetype at = 0; at <= lowered.size();) {
    const bool more = at < lowered.size();
    const auto [scalar, width] =
        more ? folderIndexScalarAt(lowered, at) : std::pair<char32_t, qsizetype>{0, 1};
    if (more && folderIndexIsWordPart(scalar)) {
      if (start < 0) start = at;
    } else if (start >= 0) {
      const QStringView word = QStringView(lowered).sliced(start, at - start);
      if (word.size() >= 2 && folderIndexIsASCII(word)) terms.insert(word.toString());
      start = -1;
    }
    at += width;
  }
}

// Adds each pair of neighbouring CJK characters of every run of them.
void folderIndexAddPairs(const QString& lowered, QSet<QString>& terms) {
  QString previous;
  for (qsizetype at = 0; at < lowered.size();) {
    const auto [scalar, width] = folderIndexScalarAt(lowered, at);
    const QString current = lowered.sliced(at, width);
    at += width;
    if (!folderIndexIsCJK(scalar)) {
      previous.clear();
      continue;
    }
    if (!previous.isEmpty()) terms.insert(previous + current);
    previous = current;
  }
}

QString folderIndexFileName(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.sliced(slash + 1);
}

// Recent changes that are files of the index, then summarised files, then all files.
QStringList folderIndexFallback(const FolderFileIndex& index, int limit) {
  QStringList ordered;
  QSet<QString> taken;
  const auto take = [&](const QString& path) {
    if (ordered.size() >= limit || taken.contains(path)) return;
    taken.insert(path);
    ordered.append(path);
  };
  if (!index.recentChanges.isEmpty()) {
    const QSet<QString> known(index.paths.begin(), index.paths.end());
    for (const QString& change : index.recentChanges)
      if (known.contains(change)) take(change);
  }
  for (const QString& path : index.paths)
    if (!index.summaries.value(path).isEmpty()) take(path);
  for (const QString& path : index.paths) {
    if (ordered.size() >= limit) break;
    take(path);
  }
  return ordered;
}

}  // namespace

const QStringList& FolderFileIndex::contentSearchExtensions() {
  static const QStringList extensions{QStringLiteral("md"),   QStringLiteral("markdown"),
                                      QStringLiteral("txt"),  QStringLiteral("text"),
                                      QStringLiteral("csv"),  QStringLiteral("tsv"),
                                      QStringLiteral("json"), QStringLiteral("yaml"),
                                      QStringLiteral("yml"),  QStringLiteral("log")};
  return extensions;
}

const QStringList& FolderFileIndex::searchStopTerms() {
  static const QStringList terms = QStringLiteral(
                                       "怎么 什么 可以 这个 那个 一个 我们 如何 是否 没有 需要 "
                                       "应该 知道 告诉 帮我 一下 看看 多少 哪些 哪个 为什么 是不 "
                                       "不是 的时 时候")
                                       .split(QLatin1Char(' '));
  return terms;
}

QStringList FolderFileIndex::searchTerms(const QString& query) {
  const QString lowered = query.toLower();
  if (lowered.isEmpty()) return {};
  QSet<QString> terms;
  folderIndexAddWords(lowered, terms);
  folderIndexAddPairs(lowered, terms);
  QStringList sorted(terms.begin(), terms.end());
  sorted.sort();
  return sorted;
}

QStringList FolderFileIndex::relevantPaths(const FolderFileIndex& index, const QString& query,
                                           int limit) {
  if (index.paths.isEmpty() || limit <= 0) return {};
  const QStringList terms = searchTerms(query);
  if (terms.isEmpty()) return folderIndexFallback(index, limit);

  const QSet<QString> recent(index.recentChanges.begin(), index.recentChanges.end());
  QList<std::pair<int, QString>> scored;
  for (const QString& path : index.paths) {
    const QString name = folderIndexFileName(path).toLower();
    const QString lowered = path.toLower();
    const QString summary = index.summaries.value(path);
    const QString loweredSummary = summary.toLower();
    int score = 0;
    for (const QString& term : terms) {
      if (name.contains(term))
        score += 3;
      else if (lowered.contains(term))
        score += 2;
      if (loweredSummary.contains(term)) score += 1;
    }
    if (score == 0) continue;
    if (recent.contains(path)) score += 3;
    if (!summary.isEmpty()) score += 1;
    scored.append({score, path});
  }
  std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  QStringList best;
  for (qsizetype i = 0; i < scored.size() && i < limit; ++i) best.append(scored.at(i).second);
  return best;
}

QString FolderFileIndex::pathExtension(const QString& path) {
  const QString name = folderIndexFileName(path);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A leading dot names a hidden file, not an extension; a trailing one gives none.
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.sliced(dot + 1).toLower();
}

QString FolderFileIndex::directorySummaryLine(const QString& group, int fileCount,
                                              const QList<std::pair<QString, int>>& extensions) {
  QStringList counts;
  for (const auto& [extension, count] : extensions)
    counts.append(extension + QLatin1Char(' ') + QString::number(count));
  return QStringLiteral("  ") + group + QStringLiteral("/    ") + QString::number(fileCount) +
         QStringLiteral(" 个（") + counts.join(QStringLiteral("、")) + QStringLiteral("）");
}

QStringList FolderFileIndex::summarizeDirectories(const QStringList& paths) {
  struct Group {
    int files = 0;
    QHash<QString, int> extensions;
  };
  QHash<QString, Group> groups;
  for (const QString& path : paths) {
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    Group& group = groups[slash < 0 ? QStringLiteral("(根目录)") : path.first(slash)];
    const QString extension = pathExtension(path);
    ++group.files;
    ++group.extensions[extension.isEmpty() ? QStringLiteral("无扩展名") : extension];
  }
  QList<std::pair<QString, const Group*>> ordered;
  for (auto it = groups.cbegin(); it != groups.cend(); ++it) ordered.append({it.key(), &*it});
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second->files != b.second->files ? a.second->files > b.second->files
                                              : a.first < b.first;
  });
  const auto byCount = [](const std::pair<QString, int>& a, const std::pair<QString, int>& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  QStringList lines;
  for (const auto& [name, group] : ordered) {
    QList<std::pair<QString, int>> extensions;
    for (auto it = group->extensions.cbegin(); it != group->extensions.cend(); ++it)
      extensions.append({it.key(), it.value()});
    std::sort(extensions.begin(), extensions.end(), byCount);
    if (extensions.size() > 3) extensions.resize(3);
    lines.append(directorySummaryLine(name, group->files, extensions));
  }
  return lines;
}
