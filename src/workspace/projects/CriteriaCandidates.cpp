#include "workspace/projects/CriteriaCandidates.h"

#include "core/AppLogger.h"
#include "workspace/projects/ProjectFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

namespace CriteriaCandidates {

const QStringList& extensions() {
  static const QStringList list = {QStringLiteral("md"),   QStringLiteral("markdown"),
                                   QStringLiteral("txt"),  QStringLiteral("text"),
                                   QStringLiteral("csv"),  QStringLiteral("docx"),
                                   QStringLiteral("pptx"), QStringLiteral("pdf")};
  return list;
}

const QStringList& priorityKeywords() {
  static const QStringList list = {
      QStringLiteral("纪要"),    QStringLiteral("会议"),    QStringLiteral("周会"),
      QStringLiteral("月会"),    QStringLiteral("复盘"),    QStringLiteral("决议"),
      QStringLiteral("决策"),    QStringLiteral("评审"),    QStringLiteral("讨论"),
      QStringLiteral("minutes"), QStringLiteral("meeting"), QStringLiteral("review"),
      QStringLiteral("retro"),   QStringLiteral("1on1"),    QStringLiteral("沟通"),
      QStringLiteral("访谈")};
  return list;
}

bool isInside(const QString& root, const QString& path) {
  const QString base = root.endsWith(u'/') ? root : root + u'/';
  return path.startsWith(base) && path.size() > base.size();
}

QList<FileMeta> listFiles(const QString& folder) {
  QList<FileMeta> files;
  const QString base = QFileInfo(ProjectFiles::expandTilde(folder)).canonicalFilePath();
  if (base.isEmpty() || !QFileInfo(base).isDir()) return files;
  // Without QDir::Hidden, names beginning with "." are neither listed nor entered. Links are
  // never followed: one the agent's shell made could lead the walk anywhere on the disk. A link
  // within the folder points at something listed by its own path.
  QDirIterator it(base, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  int linksOut = 0;
  while (it.hasNext()) {
    const QFileInfo info = it.nextFileInfo();
    if (info.isSymLink()) {
      const QString target = info.canonicalFilePath();
      if (target.isEmpty() || (target != base && !isInside(base, target))) ++linksOut;
      continue;
    }
    if (!info.isFile()) continue;
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || !isInside(base, resolved)) continue;
    const QString relPath = resolved.mid(base.size() + (base.endsWith(u'/') ? 0 : 1));
    if (relPath.startsWith(QStringLiteral(".velto/"))) continue;
    files.append({relPath, info.lastModified().toUTC()});
  }
  // Counted, never named: the log goes to the service.
  if (linksOut > 0) {
    AppLogger::shared().log(QStringLiteral("Criteria"),
                            QStringLiteral("跳过 %1 个指向文件夹外的链接").arg(linksOut));
  }
  return files;
}

bool isPriorityName(const QString& relPath) {
  const QString lowered = relPath.toLower();
  for (const QString& keyword : priorityKeywords())
    if (lowered.contains(keyword.toLower())) return true;
  return false;
}

namespace {

QString extensionOf(const QString& relPath) {
  const QString name = relPath.section(u'/', -1);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Code-point order of the composed text (QString compares UTF-16 units, which differs above
// the basic plane).
bool codePointLess(const QString& a, const QString& b) {
  const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
  const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

}  // namespace

Selection select(const QList<FileMeta>& files) {
  Selection selection;
  QList<std::pair<bool, FileMeta>> candidates;
  for (const FileMeta& file : files) {
    if (!extensions().contains(extensionOf(file.relPath))) {
      ++selection.unsupported;
      continue;
    }
    candidates.append({isPriorityName(file.relPath), file});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    const qint64 left = a.second.modified.isValid() ? a.second.modified.toMSecsSinceEpoch()
                                                    : std::numeric_limits<qint64>::min();
    const qint64 right = b.second.modified.isValid() ? b.second.modified.toMSecsSinceEpoch()
                                                     : std::numeric_limits<qint64>::min();
    if (left != right) return left > right;
    return codePointLess(a.second.relPath, b.second.relPath);
  });
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    if (i < selectionLimit)
      selection.selected.append(candidates[i].second);
    else
      ++selection.overflow;
  }
  return selection;
}

QMap<QString, qint64> fileMap(const QString& folder) {
  QMap<QString, qint64> map;
  for (const FileMeta& file : select(listFiles(folder)).selected) {
    // Whole seconds, cut toward zero; a file without date counts as the distant past.
    const qint64 msecs =
        file.modified.isValid() ? file.modified.toMSecsSinceEpoch() : qint64(-62135596800) * 1000;
    map.insert(file.relPath, msecs / 1000);
  }
  return map;
}

QString signature(const QMap<QString, qint64>& map) {
  QStringList lines;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    lines.append(it.key() + u'|' + QString::number(it.value()));
  std::sort(lines.begin(), lines.end(), codePointLess);
  quint64 hash = 0xcbf29ce484222325ULL;
  for (const char byte : lines.join(u'\n').toUtf8()) {
    hash ^= quint8(byte);
    hash *= 0x100000001b3ULL;
  }
  return QString::number(hash, 16);
}

}  // namespace CriteriaCandidates
