#pragma once

#include "chat/engine/FolderCheckOutcome.h"
#include "chat/engine/FolderFileIndex.h"
#include "platform/pdftext/PdfPageText.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What a local turn knows of its bound folder: the folder's files (from git or a bounded walk),
// one-line digests of its documents cached in the folder's summary index, and the texts the
// folder check hands to the request and shows the user. Everything here runs on any thread and
// keeps no state but the summary index on disk and the PDF reader the app hands in.
class FolderDigest {
 public:
  using FolderCheckOutcome = ::FolderCheckOutcome;
  // The cached digest of one file in the folder's summary index.
  struct SummaryCacheItem {
    double mtime = 0;  // seconds since 1970, fraction included
    qint64 size = 0;
    QString summary;
  };

  // The folder check's work: the new index of `folder` (its summaries, and the full-text
  // search when the user's words name no file) and its two texts. `now` is when the scan
  // starts.
  static FolderCheckOutcome folderContextText(const QString& folder, const QString& text,
                                              const std::optional<FolderFileIndex>& previous,
                                              const QDateTime& now);
  static QString folderCheckStatusText(const FolderFileIndex& index,
                                       const std::optional<FolderFileIndex>& previous);
  // The folder's files from git or from a walk; a previous index younger than a minute is
  // the base of an incremental check.
  static FolderFileIndex refreshFolderIndex(const QString& folder,
                                            const std::optional<FolderFileIndex>& previous,
                                            const QDateTime& now);
  static std::optional<QStringList> gitListFiles(const QString& folder);
  static QStringList gitStatusLines(const QString& folder);
  // Appends the files below `directory` in walk order until `list` holds `limit`.
  static void walkFolder(const QString& directory, const QString& root, int depth, int limit,
                         QStringList& list);
  // Appends the files below `directory` modified after `since`.
  static void collectChangedFiles(const QString& directory, const QString& root, int depth,
                                  const QDateTime& since, QStringList& list);
  static const QSet<QString>& skippedEntryNames();

  // The folder's digests: at most eight made per refresh, cached in its summary index.
  static QHash<QString, QString> refreshFolderSummaries(const QString& folder,
                                                        const QStringList& paths,
                                                        const QHash<QString, QString>& previous);
  static QHash<QString, QString> readFolderSummaries(const QString& folder);
  static QString summaryIndexPath(const QString& folder);
  static const QStringList& summarizableExtensions();
  static QString digestFile(const QString& fullPath, const QString& relativePath);
  static QString spreadsheetDigest(const QString& fullPath);
  static QString officeTextDigest(const QString& fullPath, const QString& label, int lineCount);
  static QString csvDigest(const QString& fullPath);
  static QString pdfDigest(const QString& fullPath);
  static QString textDigest(const QString& fullPath);
  static QString stripMarkdownMarkers(const QString& line);
  // The office command-line tool beside the program (in its "dazozerar" folder, else at the
  // top), or in `resourceFolder`; none when it is not there.
  static std::optional<QString> officeToolURL();
  static std::optional<QString> officeToolURL(const QString& resourceFolder);
  static QString officeToolName();
  // The tool's standard output when it exits with 0 within its time; none otherwise.
  static std::optional<QString> runOfficeTool(const QString& tool, const QStringList& arguments);

  // The text of a PDF's first pages. The reader lives in a library of its own, so that what
  // links the engine does not link Qt Pdf; the app hands it in at start-up. Without one a PDF
  // gets no digest, like one that cannot be read.
  using PdfReader = std::optional<PdfPageText> (*)(const QString& path, int pageLimit);
  static void setPdfReader(PdfReader reader);
  static PdfReader pdfReader();
};
