#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// One file a "@" query may mention: its name, absolute path and path below the bound folder.
struct MentionFileSuggestion {
  QString name;
  QString path;
  QString relativePath;
  friend bool operator==(const MentionFileSuggestion&, const MentionFileSuggestion&) = default;
};

// Lists a bound folder's files for a "@" query off the main thread. Scans are numbered: only
// the newest one's result is delivered, so a slow scan of an older query never overwrites the
// list of the current one.
class MentionFileScanner : public QObject {
  Q_OBJECT

 public:
  static constexpr int listingStop = 400;  // no folder is entered once this many are listed
  static constexpr int shownLimit = 8;

  using Completion = std::function<void(const QList<MentionFileSuggestion>&)>;

  explicit MentionFileScanner(QObject* parent = nullptr);

  // Depth first, names sorted per folder, hidden names and build folders skipped; symbolic
  // links are not followed and only regular files are listed. Any thread.
  static QList<MentionFileSuggestion> listCandidates(const QString& folder);
  // The candidates whose lower-cased name, else relative path, holds the lower-cased query.
  static QList<MentionFileSuggestion> filter(const QList<MentionFileSuggestion>& candidates,
                                             const QString& query);

  // Starts a scan; `done` gets at most shownLimit candidates on the main thread, and only when
  // no newer scan (or cancel) came after this one.
  void scan(const QString& folder, const QString& query, Completion done);
  void cancel();

 private:
  quint64 generation_ = 0;
};
