#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The project's memory in the hidden ".velto" folder of its folder: the user's standing
// instructions (`instructions.md`) and the agent's dated notes (`memory.md`), and the memory
// section of the prompt built from both. Every call is synchronous, reads the files afresh and
// never throws; writers of one folder take that folder's lock.
namespace ProjectMemoryBoard {

struct Seeded {
  bool ok = false;
  QString path;
  bool written = false;  // this call wrote the file
  std::optional<QString> error;
};

struct Appended {
  bool ok = false;
  QString file;
  QString saved;  // the note as stored
  std::optional<QString> error;
};

inline constexpr qsizetype noteMaxLength = 2000;
inline constexpr qsizetype notesKept = 80;
inline constexpr qsizetype instructionsPromptLimit = 4000;
inline constexpr qsizetype notesPromptLimit = 8000;

QString memoryFolder(const QString& folder);
QString filePath(const QString& folder, const QString& fileName);
QString instructionsPath(const QString& folder);
QString memoryPath(const QString& folder);

// Writes the goal and description (or a template) unless the file already has text.
Seeded seedInstructions(const QString& folder, const QString& goal, const QString& description);
// Adds one dated note at the end; a note with the same text moves to the end instead.
Appended appendNote(const QString& folder, const QString& text);
// The memory section of the prompt; none when neither file has content.
std::optional<QString> promptSection(const QString& folder);
// One file for the prompt, trimmed and cut to `limit` user-perceived characters.
std::optional<QString> readCapped(const QString& path, qsizetype limit, bool keepEnd);
// The current local time as "yyyy-MM-dd HH:mm".
QString nowStamp();

// ---- The board: the three files as one list of rows the user edits ------------------------
enum class Kind { rule, criterion, note };
QString kindText(Kind kind);

struct Row {
  QString id;
  Kind kind = Kind::rule;
  QString text;
  QString sourceFile;
  QString sourceQuote;
  QString stamp;
  qint64 lineStart = 0;
  qint64 lineEnd = 0;
  QStringList rawSpan;  // the row's lines exactly as read (a criterion: its text)
  friend bool operator==(const Row&, const Row&) = default;
};

struct Board {
  QList<Row> rows;  // rules, then criteria, then notes
  qint64 ruleCount = 0;
  qint64 criterionCount = 0;
  qint64 noteCount = 0;
};

struct WriteResult {
  bool ok = false;
  bool stale = false;  // the row no longer matches its file; nothing was written
  QString file;
  qint64 newlyRejected = 0;
  std::optional<QString> error;
};

Board load(const QString& folder);
QList<Row> rules(const QString& folder);
QList<Row> criteria(const QString& folder);
QList<Row> notes(const QString& folder);
// A changed text of a row; an empty one deletes the row.
WriteResult edit(const QString& folder, const Row& row, const QString& newText);
WriteResult remove(const QString& folder, const Row& row);
WriteResult addRule(const QString& folder, const QString& text);
// Replaces the row's lines when they still stand where they were read; else `stale`.
WriteResult replaceSpan(const QString& folder, const QString& path, const Row& row,
                        const QStringList& replacement);
QString ruleLine(const QString& oldLine, const QString& text);
QString noteLine(const QString& stamp, const QString& text);

}  // namespace ProjectMemoryBoard
