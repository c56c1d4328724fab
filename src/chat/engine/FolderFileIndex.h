#pragma once

#include "chat/engine/ContentHit.h"
#include "chat/engine/ContentSearchLimits.h"
#include "chat/engine/ContentSearchResult.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The facts about one folder bound to a session, and the operations that order, search and
// render them for the agent's prompt. The chat engine builds and refreshes the index; the
// turn builder stores the full-text search's result in it and renders it. Every operation is
// a pure function of its arguments except searchContent, which reads files; none holds a lock.
struct FolderFileIndex {
  // Files relative to the folder, "/"-separated, in the builder's order.
  QStringList paths;
  // Recently changed files, compared with `paths` as whole texts.
  QStringList recentChanges;
  bool isGitRepo = false;
  QDateTime builtAt;
  // A one-line summary per relative path, where the folder's summary file has one.
  QHash<QString, QString> summaries;
  // The last full-text search: its hits, the files it read, whether it stopped early.
  QList<ContentHit> contentHits;
  int contentScanned = 0;
  bool contentTruncated = false;

  bool operator==(const FolderFileIndex&) const = default;

  // The extensions (lower case) that the full-text search opens: plain text only.
  static const QStringList& contentSearchExtensions();
  // Terms too common to search the text for.
  static const QStringList& searchStopTerms();

  // ---- Terms, ranking and outline (FolderFileIndex.cpp) -----------------------------------
  // The distinct terms of `query`, sorted: ASCII words of two or more characters and every
  // pair of neighbouring CJK characters, all lower case.
  static QStringList searchTerms(const QString& query);
  // At most `limit` paths, best first: by name, path and summary matches of the query's
  // terms; without terms, recent changes, then summarised files, then the rest.
  static QStringList relevantPaths(const FolderFileIndex& index, const QString& query, int limit);
  // One line per top-level directory (files at the top count as "(根目录)"): its file count
  // and its three commonest extensions, largest directories first.
  static QStringList summarizeDirectories(const QStringList& paths);
  static QString directorySummaryLine(const QString& group, int fileCount,
                                      const QList<std::pair<QString, int>>& extensions);
  // The lower-case extension of a path's last component; empty when it has none.
  static QString pathExtension(const QString& path);

  // ---- Full-text search (FolderFileIndexSearch.cpp) ---------------------------------------
  // Reads the plain-text files among `paths` inside `folder` (a leading "~" is the home
  // folder) within `limits` and answers the `limit` files that hold the most terms. Only
  // regular files inside the folder are read: a link that leads out of it, pipes, sockets and
  // devices are skipped.
  static ContentSearchResult searchContent(const QString& folder, const QStringList& terms,
                                           const QStringList& paths, int limit,
                                           const ContentSearchLimits& limits = {});
  // The first non-blank line of `text` whose lower-case form (`lowered` holds the lower-case
  // text) contains a matched term, trimmed and cut to 80 characters; empty when none does.
  static QString snippet(const QString& text, const QString& lowered,
                         const QStringList& matchedTerms);

  // ---- Prompt text (FolderFileIndexPrompt.cpp) --------------------------------------------
  // The text for the agent: header, outline, relevant files or full-text hits (or the warning
  // that nothing matched), recent changes and the hint on the file tools; at most 3000
  // characters before the cut note.
  static QString promptText(const FolderFileIndex& index, const QString& query);
};
