#include "chat/composer/MentionFileScanner.h"

#include "core/Background.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

bool isSkippedFolder(const QString& name) {
  static const QStringList skipped{
      QStringLiteral(".git"),        QStringLiteral("node_modules"), QStringLiteral("vendor"),
      QStringLiteral("__pycache__"), QStringLiteral(".build"),       QStringLiteral("DerivedData"),
      QStringLiteral("dist"),        QStringLiteral(".next"),        QStringLiteral("build"),
      QStringLiteral(".venv"),       QStringLiteral("venv")};
  return skipped.contains(name);
}

void listFolder(const QString& folder, const QString& prefix,
                QList<MentionFileSuggestion>& results) {
  if (results.size() >= MentionFileScanner::listingStop) return;
  namespace fs = std::filesystem;
  QStringList names;
  std::error_code error;
  for (fs::directory_iterator it(folder.toStdString(), error), end; !error && it != end;
       it.increment(error))
    names.append(QString::fromStdString(it->path().filename().string()));
  std::sort(names.begin(), names.end());
  for (const QString& name : names) {
    if (name.startsWith(QLatin1Char('.'))) continue;
    const QString path = folder + QLatin1Char('/') + name;
    const QString relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
    std::error_code statError;
    // The entry itself, not what a link points at: links are never followed, so a link loop
    // cannot make the walk endless.
    const fs::file_status status = fs::symlink_status(path.toStdString(), statError);
    if (statError) continue;
    if (fs::is_directory(status)) {
      if (!isSkippedFolder(name)) listFolder(path, relative, results);
    } else if (fs::is_regular_file(status)) {
      results.append({name, path, relative});
    }
  }
}

}  // namespace

MentionFileScanner::MentionFileScanner(QObject* parent) : QObject(parent) {}

QList<MentionFileSuggestion> MentionFileScanner::listCandidates(const QString& folder) {
  QList<MentionFileSuggestion> results;
  QString root = folder;
  while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
  listFolder(root, QString(), results);
  return results;
}

QList<MentionFileSuggestion> MentionFileScanner::filter(
    const QList<MentionFileSuggestion>& candidates, const QString& query) {
  const QString lowered = query.toLower();
  if (lowered.isEmpty()) return candidates;
  QList<MentionFileSuggestion> out;
  for (const MentionFileSuggestion& c : candidates) {
    if (c.name.toLower().contains(lowered) || c.relativePath.toLower().contains(lowered))
      out.append(c);
  }
  return out;
}

void MentionFileScanner::scan(const QString& folder, const QString& query, Completion done) {
  const quint64 generation = ++generation_;
  runInBackground(
      BackgroundPool::ui, this,
      [folder, query] {
        QList<MentionFileSuggestion> found = filter(listCandidates(folder), query);
        if (found.size() > shownLimit) found.resize(shownLimit);
        return found;
      },
      [this, generation, done = std::move(done)](const QList<MentionFileSuggestion>& found) {
        if (generation_ != generation) return;
        done(found);
      });
}

void MentionFileScanner::cancel() {
  ++generation_;
}
