#include "workspace/projects/ProjectMemoryBoard.h"

#include "core/EnumRawText.h"
#include "workspace/projects/ProjectCriteriaStore.h"
#include "workspace/projects/ProjectFiles.h"

#include <QDateTime>
#include <QRecursiveMutex>
#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace {

const QString kDefaultNotesHeader = QStringLiteral(
    "# 项目记忆（AI 维护，append-only）\n\n> 同一项目的其它会话开场会自动读到这里。");

const QString kInstructionsTemplate =
    QStringList{QStringLiteral("## 项目说明"),
                QStringLiteral("<!-- 下面每一条Pelko每个会话开场都会读到并遵守，按需增删："),
                QStringLiteral("     · 数据以哪个文件/哪张表为准"),
                QStringLiteral("     · 输出语言、单位、口径（如金额千元、毛利=收入-成本）"),
                QStringLiteral("     · 禁止动哪些文件 / 结果放到哪个子目录"),
                QStringLiteral("-->")}
        .join(u'\n');

// What two notes are compared by: the text after the stamp, with white space runs made one.
QString noteKey(const QString& text) {
  QString key = text;
  if (key.startsWith(QStringLiteral("- [")) && key.contains(QStringLiteral("] ")))
    key = key.mid(key.indexOf(QStringLiteral("] ")) + 2);
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  key.replace(spaces, QStringLiteral(" "));
  return key.trimmed();
}

// Removes trailing white space, line breaks included.
QString trimEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.left(end);
}

}  // namespace

namespace ProjectMemoryBoard {

QString memoryFolder(const QString& folder) {
  return ProjectFiles::hiddenFolder(folder);
}

QString filePath(const QString& folder, const QString& fileName) {
  return memoryFolder(folder) + u'/' + fileName;
}

QString instructionsPath(const QString& folder) {
  return filePath(folder, QStringLiteral("instructions.md"));
}

QString memoryPath(const QString& folder) {
  return filePath(folder, QStringLiteral("memory.md"));
}

QString nowStamp() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

Seeded seedInstructions(const QString& folder, const QString& goal, const QString& description) {
  Seeded result;
  result.path = instructionsPath(folder);
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  const QString trimmedGoal = goal.trimmed();
  const QString trimmedDescription = description.trimmed();
  const ProjectFiles::ReadText existing = ProjectFiles::readUtf8(result.path);
  if (existing.status == ProjectFiles::ReadStatus::ok && !existing.text.trimmed().isEmpty()) {
    result.ok = true;
    return result;
  }
  // Text the user wrote in another encoding is theirs; it is never replaced by a seed.
  if (const std::optional<QString> refusal = ProjectFiles::refuseNonUtf8(result.path)) {
    result.error = refusal;
    return result;
  }
  QString text;
  if (!trimmedGoal.isEmpty())
    text += QStringLiteral("## 项目目标\n") + trimmedGoal + QStringLiteral("\n\n");
  if (!trimmedDescription.isEmpty())
    text += QStringLiteral("## 项目说明\n") + trimmedDescription + u'\n';
  else
    text += kInstructionsTemplate;
  if ((result.error = ProjectFiles::ensureHiddenFolder(folder))) return result;
  if ((result.error = ProjectFiles::writeAtomically(result.path, text))) return result;
  result.ok = true;
  result.written = true;
  return result;
}

Appended appendNote(const QString& folder, const QString& text) {
  Appended result;
  result.file = memoryPath(folder);
  QString note = text.trimmed();
  note.replace(u'\n', u' ');
  note = ProjectFiles::graphemeLeft(note, noteMaxLength);
  if (note.isEmpty()) {
    result.error = QStringLiteral("text 为空");
    return result;
  }
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  if ((result.error = ProjectFiles::ensureHiddenFolder(folder))) return result;
  if ((result.error = ProjectFiles::refuseNonUtf8(result.file))) return result;
  const ProjectFiles::ReadText existing = ProjectFiles::readUtf8(result.file);

  QStringList header;
  QStringList notes;
  bool inNotes = false;
  const QStringList lines = existing.text.isEmpty() ? QStringList() : existing.text.split(u'\n');
  for (const QString& line : lines) {
    if (line.startsWith(QStringLiteral("- ["))) {
      inNotes = true;
      notes.append(line);
    } else if (!inNotes) {
      header.append(line);
    } else {
      notes.last() += u'\n' + line;
    }
  }
  for (QString& kept : notes) kept = trimEnd(kept);
  QString headerText = header.join(u'\n').trimmed();
  if (headerText.isEmpty()) headerText = kDefaultNotesHeader;

  const QString key = noteKey(note);
  notes.removeIf([&key](const QString& kept) { return noteKey(kept) == key; });
  notes.append(QStringLiteral("- [") + nowStamp() + QStringLiteral("] ") + note);
  if (notes.size() > notesKept) notes = notes.mid(notes.size() - notesKept);

  const QString content = headerText + QStringLiteral("\n\n") + notes.join(u'\n') + u'\n';
  if ((result.error = ProjectFiles::writeAtomically(result.file, content))) return result;
  result.ok = true;
  result.saved = note;
  return result;
}

std::optional<QString> readCapped(const QString& path, qsizetype limit, bool keepEnd) {
  const ProjectFiles::ReadText read = ProjectFiles::readUtf8(path);
  if (read.status != ProjectFiles::ReadStatus::ok) return std::nullopt;
  const QString text = read.text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (ProjectFiles::graphemeCount(text) <= limit) return text;
  if (keepEnd)
    return QStringLiteral("…（较早内容已省略）\n") + ProjectFiles::graphemeRight(text, limit);
  return ProjectFiles::graphemeLeft(text, limit) + QStringLiteral("\n…（内容过长已截断）");
}

std::optional<QString> promptSection(const QString& folder) {
  const std::optional<QString> instructions =
      readCapped(instructionsPath(folder), instructionsPromptLimit, false);
  const std::optional<QString> notes = readCapped(memoryPath(folder), notesPromptLimit, true);
  if (!instructions && !notes) return std::nullopt;
  QStringList pieces{QStringLiteral("## 本项目记忆（跨会话，来自项目文件夹 .velto/）")};
  if (instructions)
    pieces.append(QStringLiteral("### 项目说明（用户设定，优先遵守）\n") + *instructions);
  if (notes)
    pieces.append(QStringLiteral("### 累积笔记（历史会话沉淀的事实/决策/进度）\n") + *notes);
  return pieces.join(QStringLiteral("\n\n"));
}

}  // namespace ProjectMemoryBoard

namespace ProjectMemoryBoard {

namespace {

std::optional<QStringList> fileLines(const QString& path) {
  const ProjectFiles::ReadText read = ProjectFiles::readUtf8(path);
  if (read.status != ProjectFiles::ReadStatus::ok) return std::nullopt;
  return read.text.isEmpty() ? QStringList() : read.text.split(u'\n');
}

QString oneLine(const QString& text) {
  QString line = text.trimmed();
  line.replace(u'\n', u' ');
  return line;
}

// Joins the lines, ends them with one line break, keeps the previous text in ".bak" and
// replaces the file in one step.
WriteResult writeLines(const QString& path, const QStringList& lines, WriteResult result) {
  QString text = lines.join(u'\n');
  if (!text.endsWith(u'\n')) text += u'\n';
  if (const std::optional<QString> refusal = ProjectFiles::refuseNonUtf8(path)) {
    result.error = refusal;
    return result;
  }
  const ProjectFiles::ReadText current = ProjectFiles::readUtf8(path);
  if (current.status == ProjectFiles::ReadStatus::ok && !current.text.isEmpty())
    ProjectFiles::writeAtomically(path + QStringLiteral(".bak"), current.text);
  if ((result.error = ProjectFiles::writeAtomically(path, text))) return result;
  result.ok = true;
  return result;
}

WriteResult editCriterion(const QString& folder, const Row& row,
                          const std::optional<QString>& newText) {
  WriteResult result;
  result.file = ProjectCriteriaStore::filePath(folder);
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  ProjectCriteriaStore::Parsed parsed = ProjectCriteriaStore::read(folder);
  const QString wanted = ProjectCriteriaStore::normalize(row.text);
  qsizetype found = -1;
  for (qsizetype i = 0; i < parsed.entries.size() && found < 0; ++i)
    if (ProjectCriteriaStore::normalize(parsed.entries[i].text) == wanted) found = i;
  if (found < 0) {
    result.stale = true;
    return result;
  }
  if (newText) {
    parsed.entries[found].text = *newText;
    parsed.entries[found].basis = ProjectCriteriaStore::Basis::edited;
  } else {
    parsed.entries.removeAt(found);
  }
  const ProjectCriteriaStore::Saved saved = ProjectCriteriaStore::saveEdited(
      folder, ProjectCriteriaStore::render(parsed.entries, parsed.rejected, parsed.header));
  result.ok = saved.ok;
  result.newlyRejected = saved.newlyRejected;
  result.error = saved.error;
  return result;
}

constexpr EnumRawText::Table<Kind, 3> kKindTexts = {{
    {Kind::rule, "rule"},
    {Kind::criterion, "criterion"},
    {Kind::note, "note"},
}};

}  // namespace

QString kindText(Kind kind) {
  return EnumRawText::raw(kKindTexts, kind);
}

QList<Row> rules(const QString& folder) {
  QList<Row> rows;
  const std::optional<QStringList> lines = fileLines(instructionsPath(folder));
  if (!lines) return rows;
  bool inComment = false;
  for (qsizetype i = 0; i < lines->size(); ++i) {
    const QString line = ProjectFiles::trimSpacesTabs(lines->at(i));
    if (inComment) {
      if (line.contains(QStringLiteral("-->"))) inComment = false;
      continue;
    }
    if (line.startsWith(QStringLiteral("<!--"))) {
      inComment = !line.contains(QStringLiteral("-->"));
      continue;
    }
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    QString text = line;
    if (text.startsWith(QStringLiteral("- ")) || text.startsWith(QStringLiteral("* ")))
      text = text.mid(2);
    text = ProjectFiles::trimSpacesTabs(text);
    if (text.isEmpty()) continue;
    rows.append({QStringLiteral("rule#") + QString::number(i),
                 Kind::rule,
                 text,
                 {},
                 {},
                 {},
                 i,
                 i,
                 {lines->at(i)}});
  }
  return rows;
}

QList<Row> criteria(const QString& folder) {
  QList<Row> rows;
  const QList<ProjectCriteriaStore::Entry> entries = ProjectCriteriaStore::read(folder).entries;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const ProjectCriteriaStore::Entry& entry = entries[i];
    rows.append({QStringLiteral("criterion#") + QString::number(i),
                 Kind::criterion,
                 entry.text,
                 entry.sourceFile,
                 entry.sourceQuote,
                 entry.stamp,
                 i,
                 i,
                 {entry.text}});
  }
  return rows;
}

QList<Row> notes(const QString& folder) {
  QList<Row> rows;
  const std::optional<QStringList> lines = fileLines(memoryPath(folder));
  if (!lines) return rows;
  qsizetype i = 0;
  while (i < lines->size()) {
    if (!lines->at(i).startsWith(QStringLiteral("- ["))) {
      ++i;
      continue;
    }
    qsizetype end = i + 1;
    while (end < lines->size() && !lines->at(end).startsWith(QStringLiteral("- ["))) ++end;
    qsizetype last = end - 1;
    while (last > i && ProjectFiles::trimSpacesTabs(lines->at(last)).isEmpty()) --last;
    const QString body = lines->at(i).mid(2);
    QString stamp;
    QString rest = body;
    if (body.startsWith(u'[') && body.contains(QStringLiteral("] "))) {
      const qsizetype close = body.indexOf(QStringLiteral("] "));
      stamp = body.mid(1, close - 1);
      rest = body.mid(close + 2);
    }
    const QString continuation =
        ProjectFiles::trimSpacesTabs(lines->mid(i + 1, last - i).join(u' '));
    if (!continuation.isEmpty()) rest += u' ' + continuation;
    const QString text = rest.trimmed();
    if (!text.isEmpty())
      rows.append({QStringLiteral("note#") + QString::number(i),
                   Kind::note,
                   text,
                   {},
                   {},
                   stamp,
                   i,
                   last,
                   lines->mid(i, last - i + 1)});
    i = end;
  }
  return rows;
}

Board load(const QString& folder) {
  Board board;
  const QList<Row> ruleRows = rules(folder);
  const QList<Row> criterionRows = criteria(folder);
  const QList<Row> noteRows = notes(folder);
  board.rows = ruleRows + criterionRows + noteRows;
  board.ruleCount = ruleRows.size();
  board.criterionCount = criterionRows.size();
  board.noteCount = noteRows.size();
  return board;
}

QString ruleLine(const QString& oldLine, const QString& text) {
  qsizetype indent = 0;
  while (indent < oldLine.size() && (oldLine[indent] == u' ' || oldLine[indent] == u'\t')) ++indent;
  const QString lead = oldLine.left(indent);
  const QString trimmedOld = ProjectFiles::trimSpacesTabs(oldLine);
  if (trimmedOld.startsWith(QStringLiteral("- "))) return lead + QStringLiteral("- ") + text;
  if (trimmedOld.startsWith(QStringLiteral("* "))) return lead + QStringLiteral("* ") + text;
  return lead + text;
}

QString noteLine(const QString& stamp, const QString& text) {
  if (stamp.isEmpty()) return QStringLiteral("- [") + text + u']';
  return QStringLiteral("- [") + stamp + QStringLiteral("] ") + text;
}

WriteResult replaceSpan(const QString& folder, const QString& path, const Row& row,
                        const QStringList& replacement) {
  WriteResult result;
  result.file = path;
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  const std::optional<QStringList> lines = fileLines(path);
  if (!lines) {
    result.error = QStringLiteral("读不到 ") + path;
    return result;
  }
  const qint64 count = lines->size();
  if (row.lineStart < 0 || row.lineStart > row.lineEnd || row.lineEnd >= count ||
      lines->mid(row.lineStart, row.lineEnd - row.lineStart + 1) != row.rawSpan) {
    result.stale = true;
    return result;
  }
  QStringList changed = lines->mid(0, row.lineStart);
  changed += replacement;
  changed += lines->mid(row.lineEnd + 1);
  return writeLines(path, changed, result);
}

WriteResult edit(const QString& folder, const Row& row, const QString& newText) {
  const QString text = oneLine(newText);
  if (text.isEmpty()) return remove(folder, row);
  switch (row.kind) {
    case Kind::rule:
      return replaceSpan(folder, instructionsPath(folder), row,
                         {ruleLine(row.rawSpan.value(0), text)});
    case Kind::criterion:
      return editCriterion(folder, row, text);
    case Kind::note:
      return replaceSpan(folder, memoryPath(folder), row, {noteLine(row.stamp, text)});
  }
  return {};
}

WriteResult remove(const QString& folder, const Row& row) {
  switch (row.kind) {
    case Kind::rule:
      return replaceSpan(folder, instructionsPath(folder), row, {});
    case Kind::criterion:
      return editCriterion(folder, row, std::nullopt);
    case Kind::note:
      return replaceSpan(folder, memoryPath(folder), row, {});
  }
  return {};
}

WriteResult addRule(const QString& folder, const QString& rawText) {
  WriteResult result;
  result.file = instructionsPath(folder);
  const QString text = oneLine(rawText);
  if (text.isEmpty()) {
    result.error = QStringLiteral("内容为空");
    return result;
  }
  const std::shared_ptr<QRecursiveMutex> lock = ProjectFiles::folderLock(folder);
  const std::lock_guard<QRecursiveMutex> held(*lock);
  if ((result.error = ProjectFiles::ensureHiddenFolder(folder))) return result;
  QStringList lines = fileLines(result.file).value_or(QStringList());
  qsizetype heading = -1;
  for (qsizetype i = 0; i < lines.size() && heading < 0; ++i)
    if (ProjectFiles::trimSpacesTabs(lines[i]).startsWith(QStringLiteral("## 项目说明")))
      heading = i;
  const QString line = QStringLiteral("- ") + text;
  if (heading >= 0) {
    qsizetype end = heading + 1;
    while (end < lines.size() && !ProjectFiles::trimSpacesTabs(lines[end]).startsWith(u'#')) ++end;
    qsizetype insertAt = heading + 1;
    for (qsizetype i = end - 1; i > heading; --i) {
      if (!ProjectFiles::trimSpacesTabs(lines[i]).isEmpty()) {
        insertAt = i + 1;
        break;
      }
    }
    lines.insert(insertAt, line);
  } else {
    while (!lines.isEmpty() && ProjectFiles::trimSpacesTabs(lines.last()).isEmpty())
      lines.removeLast();
    lines.append(line);
  }
  return writeLines(result.file, lines, result);
}

}  // namespace ProjectMemoryBoard
