#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// The criteria file `criteria.md` in a project folder's hidden ".velto" folder: the standards
// distilled from the folder's documents, each pinned to its source passage, plus the user's
// own, and the criteria the user rejected. The one reader and writer of that file.
namespace ProjectCriteriaStore {

enum class Basis { quoted, inferred, user, edited };
QString basisText(Basis basis);
std::optional<Basis> basisFromText(const QString& text);

struct Entry {
  QString text;
  QString sourceFile;
  QString sourceQuote;
  Basis basis = Basis::user;
  QString stamp;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Rejected {
  QString text;
  QString sourceFile;
  QString sourceQuote;
  friend bool operator==(const Rejected&, const Rejected&) = default;
};

struct Parsed {
  QList<Entry> entries;
  QList<Rejected> rejected;
  QString header;
};

struct MergeResult {
  qint64 added = 0;
  qint64 skippedRejected = 0;
  qint64 skippedDuplicate = 0;
  qint64 evicted = 0;
  QString file;
  std::optional<QString> error;
};

struct Retracted {
  QMap<QString, qint64> counts;  // source file to criteria withdrawn
  QList<Entry> removed;          // the withdrawn criteria as they stood
  std::optional<QString> error;
};

struct Saved {
  bool ok = false;
  QString file;
  qint64 newlyRejected = 0;
  std::optional<QString> error;
};

inline constexpr qsizetype textMaxLength = 200;
inline constexpr qsizetype entriesKept = 60;
inline constexpr qsizetype rejectedKept = 200;
inline constexpr qsizetype promptLimit = 4000;

QString filePath(const QString& folder);
Parsed read(const QString& folder);
Parsed parse(const QString& text);
// The file name between "《" and "》" and the quotation between the first "「" and the last "」".
std::pair<QString, QString> parseSourceLine(const QString& line);
QString render(const QList<Entry>& entries, const QList<Rejected>& rejected, const QString& header);
QString normalize(const QString& text);
std::optional<QString> quoteKey(const QString& file, const QString& quote);

// Adds an extraction run's criteria. When the list passes its limit the oldest extracted
// criteria go first; the user's own and rewritten ones are never evicted.
MergeResult merge(const QString& folder, const QList<Entry>& candidates, const QDateTime& now);
Retracted retractSources(const QString& folder, const QSet<QString>& sources);
// Puts withdrawn criteria back (those whose text is not in the file again meanwhile), so a run
// that withdrew them and then failed leaves the list as it was. The error text or none.
std::optional<QString> restore(const QString& folder, const QList<Entry>& entries);
Saved saveEdited(const QString& folder, const QString& text);
std::optional<QString> promptSection(const QString& folder);

}  // namespace ProjectCriteriaStore
