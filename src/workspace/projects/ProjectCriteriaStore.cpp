#include "workspace/projects/ProjectCriteriaStore.h"

#include "core/EnumRawText.h"
#include "workspace/projects/ProjectFiles.h"

#include <QRecursiveMutex>
#include <QStringList>

#include <mutex>

namespace {

const QString kDefaultHeader =
    QStringList{
        QStringLiteral("# 我的判据（Pelko从本文件夹的文档里提炼，你是最终仲裁者）"), QString(),
        QStringLiteral("> 每条都钉到了来源原话——**这是你能当场否掉它的依据**。"),
        QStringLiteral("> 不同意的直接删掉：删掉的会记进下面「已否决」，重新提炼不会再加回来。"),
        QStringLiteral("> 也可以自己手写一条（不带「依据」那行即可），手写的优先级最高。")}
        .join(u'\n');

const QString kInferredTag = QStringLiteral("（归纳）");
const QString kUserTag = QStringLiteral("（你写的）");
const QString kEditedTag = QStringLiteral("（你改写）");
const QString kPunctuation = QStringLiteral("，。、；：？！…（）「」『』“”‘’《》〈〉【】,;?!\"'()");

QString tagOf(ProjectCriteriaStore::Basis basis) {
  switch (basis) {
    case ProjectCriteriaStore::Basis::quoted:
      return {};
    case ProjectCriteriaStore::Basis::inferred:
      return kInferredTag;
    case ProjectCriteriaStore::Basis::user:
      return kUserTag;
    case ProjectCriteriaStore::Basis::edited:
      return kEditedTag;
  }
  return {};
}

QString sourceLine(const QString& file, const QString& quote) {
  return QStringLiteral("  · 依据《") + file + QStringLiteral("》：「") + quote +
         QStringLiteral("」\n");
}

bool isSourceLine(const QString& line) {
  return line.startsWith(QStringLiteral("· 依据")) || line.startsWith(QStringLiteral("·依据"));
}

QString textKey(const QString& text) {
  return QStringLiteral("t:") + ProjectCriteriaStore::normalize(text);
}

QSet<QString> keysOf(const QString& text, const QString& file, const QString& quote) {
  QSet<QString> keys{textKey(text)};
  if (const std::optional<QString> key = ProjectCriteriaStore::quoteKey(file, quote))
    keys.insert(*key);
  return keys;
}

bool meets(const QSet<QString>& keys, const QSet<QString>& pool) {
  for (const QString& key : keys)
    if (pool.contains(key)) return true;
  return false;
}

// The file's text, or the refusal to replace a file that is not UTF-8 text.
std::optional<QString> guardAndPrepare(const QString& folder, const QString& path) {
  if (const std::optional<QString> error = ProjectFiles::ensureHiddenFolder(folder)) return error;
  return ProjectFiles::refuseNonUtf8(path);
}

void backup(const QString& path) {
  const ProjectFiles::ReadText current = ProjectFiles::readUtf8(path);
  if (current.status == ProjectFiles::ReadStatus::ok && !current.text.isEmpty())
    ProjectFiles::writeAtomically(path + QStringLiteral(".bak"), current.text);
}

constexpr EnumRawText::Table<ProjectCriteriaStore::Basis, 4> kBasisTexts = {{
    {ProjectCriteriaStore::Basis::quoted, "quoted"},
    {ProjectCriteriaStore::Basis::inferred, "inferred"},
    {ProjectCriteriaStore::Basis::user, "user"},
    {ProjectCriteriaStore::Basis::edited, "edited"},
}};

}  // namespace

namespace ProjectCriteriaStore {

QString basisText(Basis basis) {
  return EnumRawText::raw(kBasisTexts, basis);
}

std::optional<Basis> basisFromText(const QString& text) {
  return EnumRawText::fromRaw(kBasisTexts, text);
}

QString filePath(const QString& folder) {
  return ProjectFiles::hiddenFolder(folder) + QStringLiteral("/criteria.md");
}

Parsed read(const QString& folder) {
  const ProjectFiles::ReadText read = ProjectFiles::readUtf8(filePath(folder));
  if (read.status != ProjectFiles::ReadStatus::ok) return {};
  return parse(read.text);
}

std::pair<QString, QString> parseSourceLine(const QString& line) {
  QString file;
  const qsizetype open = line.indexOf(u'《');
  if (open >= 0) {
    const qsizetype close = line.indexOf(u'》', open + 1);
    if (close >= 0) file = line.mid(open + 1, close - open - 1);
  }
  QString quote;
  const qsizetype first = line.indexOf(u'「');
  const qsizetype last = line.lastIndexOf(u'」');
  if (first >= 0 && last > first) quote = line.mid(first + 1, last - first - 1);
  return {file, quote};
}

Parsed parse(const QString& text) {
  enum class Section { header, criteria, rejected };
  Section section = Section::header;
  Parsed parsed;
  QStringList header;
  for (const QString& raw : text.split(u'\n')) {
    const QString line = ProjectFiles::trimSpacesTabs(raw);
    if (line.startsWith(QStringLiteral("## "))) {
      if (line.contains(QStringLiteral("已否决")))
        section = Section::rejected;
      else if (line.contains(QStringLiteral("判据")))
        section = Section::criteria;
      continue;
    }
    if (section == Section::header) {
      header.append(raw);
    } else if (section == Section::criteria) {
      if (isSourceLine(line)) {
        if (parsed.entries.isEmpty()) continue;
        Entry& last = parsed.entries.last();
        std::tie(last.sourceFile, last.sourceQuote) = parseSourceLine(line);
        if (!last.sourceFile.isEmpty() && last.basis == Basis::user) last.basis = Basis::quoted;
      } else if (line.startsWith(QStringLiteral("- "))) {
        QString rest = ProjectFiles::trimSpacesTabs(line.mid(2));
        Entry entry;
        if (rest.startsWith(u'[') && rest.contains(QStringLiteral("] "))) {
          const qsizetype close = rest.indexOf(QStringLiteral("] "));
          entry.stamp = rest.mid(1, close - 1);
          rest = rest.mid(close + 2);
        }
        for (const auto& [tag, basis] :
             {std::pair{kInferredTag, Basis::inferred}, std::pair{kUserTag, Basis::user},
              std::pair{kEditedTag, Basis::edited}}) {
          if (!rest.startsWith(tag)) continue;
          rest = rest.mid(tag.size());
          entry.basis = basis;
        }
        entry.text = ProjectFiles::trimSpacesTabs(rest);
        if (!entry.text.isEmpty()) parsed.entries.append(entry);
      }
    } else {
      if (isSourceLine(line)) {
        if (parsed.rejected.isEmpty()) continue;
        Rejected& last = parsed.rejected.last();
        std::tie(last.sourceFile, last.sourceQuote) = parseSourceLine(line);
      } else if (line.startsWith(QStringLiteral("- "))) {
        const QString rest = ProjectFiles::trimSpacesTabs(line.mid(2));
        if (!rest.isEmpty()) parsed.rejected.append({rest, {}, {}});
      }
    }
  }
  parsed.header = header.join(u'\n').trimmed();
  return parsed;
}

QString render(const QList<Entry>& entries, const QList<Rejected>& rejected,
               const QString& header) {
  QString text = header.isEmpty() ? kDefaultHeader : header;
  text += QStringLiteral("\n\n## 判据\n");
  for (const Entry& entry : entries) {
    text += QStringLiteral("- ");
    if (!entry.stamp.isEmpty()) text += u'[' + entry.stamp + QStringLiteral("] ");
    text += tagOf(entry.basis) + entry.text + u'\n';
    if (!entry.sourceFile.isEmpty()) text += sourceLine(entry.sourceFile, entry.sourceQuote);
  }
  if (entries.isEmpty())
    text += QStringLiteral("<!-- 还没有提炼出判据。点「提炼我的判据」，或自己手写一条。 -->\n");
  if (!rejected.isEmpty()) {
    text += QStringLiteral("\n## 已否决（重新提炼时跳过；删掉某行即可让它重新参与）\n");
    for (const Rejected& entry : rejected) {
      text += QStringLiteral("- ") + entry.text + u'\n';
      if (!entry.sourceFile.isEmpty()) text += sourceLine(entry.sourceFile, entry.sourceQuote);
    }
  }
  return text;
}

QString normalize(const QString& input) {
  QString text = input.trimmed();
  if (text.startsWith(QStringLiteral("- "))) text = text.mid(2);
  if (text.startsWith(u'[') && text.contains(QStringLiteral("] ")))
    text = text.mid(text.indexOf(QStringLiteral("] ")) + 2);
  for (const QString& tag : {kInferredTag, kUserTag, kEditedTag})
    if (text.startsWith(tag)) text = text.mid(tag.size());
  QString out;
  out.reserve(text.size());
  for (const QChar c : std::as_const(text))
    if (!kPunctuation.contains(c) && !c.isSpace()) out.append(c);
  return out.toLower();
}

std::optional<QString> quoteKey(const QString& file, const QString& quote) {
  const QString normalizedQuote = normalize(quote);
  if (normalizedQuote.isEmpty()) return std::nullopt;
  return QStringLiteral("q:") + normalize(file) + u'|' + normalizedQuote;
}

MergeResult merge(const QString& folder, const QList<Entry>& candidates, const QDateTime& now) {
  MergeResult result;
  result.file = filePath(folder);
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  if ((result.error = guardAndPrepare(folder, result.file))) return result;
  Parsed parsed = read(folder);
  QSet<QString> rejectedKeys;
  for (const Rejected& entry : parsed.rejected)
    rejectedKeys.unite(keysOf(entry.text, entry.sourceFile, entry.sourceQuote));
  QSet<QString> presentKeys;
  for (const Entry& entry : parsed.entries)
    presentKeys.unite(keysOf(entry.text, entry.sourceFile, entry.sourceQuote));
  const QString stamp = now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
  for (const Entry& candidate : candidates) {
    QString text = candidate.text.trimmed();
    text.replace(u'\n', u' ');
    text = ProjectFiles::graphemeLeft(text, textMaxLength);
    if (text.isEmpty()) continue;
    const QSet<QString> keys = keysOf(text, candidate.sourceFile, candidate.sourceQuote);
    if (meets(keys, rejectedKeys)) {
      ++result.skippedRejected;
    } else if (meets(keys, presentKeys)) {
      ++result.skippedDuplicate;
    } else {
      presentKeys.insert(textKey(text));
      parsed.entries.append(
          {text, candidate.sourceFile, candidate.sourceQuote, candidate.basis, stamp});
      ++result.added;
    }
  }
  // Over the limit the oldest extracted criteria go; the user's own words always stay.
  qsizetype excess = parsed.entries.size() - entriesKept;
  if (excess > 0) {
    result.evicted = 0;
    QList<Entry> kept;
    for (const Entry& entry : std::as_const(parsed.entries)) {
      const bool extracted = entry.basis == Basis::quoted || entry.basis == Basis::inferred;
      if (extracted && result.evicted < excess) {
        ++result.evicted;
        continue;
      }
      kept.append(entry);
    }
    backup(result.file);
    parsed.entries = kept;
  }
  result.error = ProjectFiles::writeAtomically(
      result.file, render(parsed.entries, parsed.rejected, parsed.header));
  return result;
}

Retracted retractSources(const QString& folder, const QSet<QString>& sources) {
  Retracted result;
  if (sources.isEmpty()) return result;
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  Parsed parsed = read(folder);
  QList<Entry> kept;
  for (const Entry& entry : std::as_const(parsed.entries)) {
    const bool extracted = entry.basis == Basis::quoted || entry.basis == Basis::inferred;
    if (extracted && !entry.sourceFile.isEmpty() && sources.contains(entry.sourceFile)) {
      ++result.counts[entry.sourceFile];
      result.removed.append(entry);
      continue;
    }
    kept.append(entry);
  }
  if (result.counts.isEmpty()) return result;
  const QString path = filePath(folder);
  if ((result.error = guardAndPrepare(folder, path))) return result;
  backup(path);
  result.error = ProjectFiles::writeAtomically(path, render(kept, parsed.rejected, parsed.header));
  return result;
}

std::optional<QString> restore(const QString& folder, const QList<Entry>& entries) {
  if (entries.isEmpty()) return std::nullopt;
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  Parsed parsed = read(folder);
  QSet<QString> present;
  for (const Entry& entry : std::as_const(parsed.entries)) present.insert(normalize(entry.text));
  bool changed = false;
  for (const Entry& entry : entries) {
    if (present.contains(normalize(entry.text))) continue;
    present.insert(normalize(entry.text));
    parsed.entries.append(entry);
    changed = true;
  }
  if (!changed) return std::nullopt;
  const QString path = filePath(folder);
  if (const std::optional<QString> error = guardAndPrepare(folder, path)) return error;
  backup(path);
  return ProjectFiles::writeAtomically(path,
                                       render(parsed.entries, parsed.rejected, parsed.header));
}

Saved saveEdited(const QString& folder, const QString& text) {
  Saved result;
  result.file = filePath(folder);
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  const Parsed old = read(folder);
  Parsed edited = parse(text);
  QSet<QString> newKeys;
  for (const Entry& entry : edited.entries)
    newKeys.unite(keysOf(entry.text, entry.sourceFile, entry.sourceQuote));
  QList<Rejected> vanished;
  for (const Entry& entry : old.entries) {
    if (entry.basis == Basis::user) continue;
    if (meets(keysOf(entry.text, entry.sourceFile, entry.sourceQuote), newKeys)) continue;
    vanished.append({entry.text, entry.sourceFile, entry.sourceQuote});
  }
  QSet<QString> rejectedKeys;
  for (const Rejected& entry : edited.rejected)
    rejectedKeys.unite(keysOf(entry.text, entry.sourceFile, entry.sourceQuote));
  for (const Rejected& entry : vanished) {
    const QSet<QString> keys = keysOf(entry.text, entry.sourceFile, entry.sourceQuote);
    if (meets(keys, rejectedKeys)) continue;
    rejectedKeys.unite(keys);
    edited.rejected.append(entry);
  }
  if (edited.rejected.size() > rejectedKept)
    edited.rejected = edited.rejected.mid(edited.rejected.size() - rejectedKept);
  if ((result.error = guardAndPrepare(folder, result.file))) return result;
  backup(result.file);
  if ((result.error = ProjectFiles::writeAtomically(
           result.file, render(edited.entries, edited.rejected, edited.header))))
    return result;
  result.ok = true;
  result.newlyRejected = vanished.size();
  return result;
}

std::optional<QString> promptSection(const QString& folder) {
  const Parsed parsed = read(folder);
  if (parsed.entries.isEmpty()) return std::nullopt;
  QStringList lines{
      QStringLiteral("## 用户的判据（他**怎么判断**，不是文件里写了什么）"), QString(),
      QStringLiteral("下面每条都是从本文件夹的文档里提炼的、或用户手写的。**用途是判断新东西**——"),
      QStringLiteral("用户拿一份文件夹里从没出现过的方案来问「这个可行吗」时，按这些标准去评。"),
      QString(),
      // clang-format off
      QStringLiteral("🛑 用到某一条时，**必须把它和它的来源一起说出来**（例：「依据你 6-11 周会上说的『账期超 90 天的不接』，这份方案的 120 天账期不符合」）。"),
      // clang-format on
      QStringLiteral(
          "这不是格式要求：判据是归纳出来的，可能提炼错、可能已经过期，**说出来用户才能当场否掉**。"
          "不点来源就等于把一条可能编错的标准冒充成他的立场。"),
      QStringLiteral(
          "判据与用户当下说的话冲突时，**以他当下说的为准**，并指出这条判据可能该更新了。"),
      QStringLiteral("判据里没覆盖到的事，就说没覆盖到，不要顺着语气替他扩展一条新的。"),
      QString()};
  for (const Entry& entry : parsed.entries) {
    QString label;
    switch (entry.basis) {
      case Basis::quoted:
        label = QStringLiteral("　【原话见《") + entry.sourceFile + QStringLiteral("》：「") +
                entry.sourceQuote + QStringLiteral("」】");
        break;
      case Basis::inferred:
        label = QStringLiteral("　【归纳自《") + entry.sourceFile + QStringLiteral("》：「") +
                entry.sourceQuote + QStringLiteral("」】");
        break;
      case Basis::user:
        label = QStringLiteral("　【用户手写】");
        break;
      case Basis::edited:
        label = entry.sourceFile.isEmpty() ? QStringLiteral("　【用户改写】")
                                           : QStringLiteral("　【用户改写自《") + entry.sourceFile +
                                                 QStringLiteral("》，原文曾说：「") +
                                                 entry.sourceQuote + QStringLiteral("」】");
        break;
    }
    lines.append(QStringLiteral("- ") + entry.text + label);
  }
  const QString section = lines.join(u'\n');
  if (ProjectFiles::graphemeCount(section) <= promptLimit) return section;
  return ProjectFiles::graphemeLeft(section, promptLimit) +
         QStringLiteral("\n…（判据过多已截断，可在项目记忆面板里精简）");
}

}  // namespace ProjectCriteriaStore
