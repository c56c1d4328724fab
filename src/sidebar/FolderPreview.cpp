#include "sidebar/FolderPreview.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class EntryKind { skip, directory, file };

// Whether `path` lies inside `root` (both canonical).
bool previewLiesInside(const fs::path& path, const fs::path& root) {
  const auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end() && pathAt != path.end();
}

// What an entry counts as. Links count as what they point at only while that lies inside the
// walked folder, so a link cannot lead the walk elsewhere on the disk; sockets, pipes and
// devices count as nothing.
EntryKind previewKind(const fs::path& entry, const fs::path& root) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(entry, error);
  if (error) return EntryKind::skip;
  fs::file_status status = own;
  if (fs::is_symlink(own)) {
    const fs::path target = fs::canonical(entry, error);
    if (error || !previewLiesInside(target, root)) return EntryKind::skip;
    status = fs::status(target, error);
    if (error) return EntryKind::skip;
  }
  if (fs::is_directory(status)) return EntryKind::directory;
  if (fs::is_regular_file(status)) return EntryKind::file;
  return EntryKind::skip;
}

void previewWalk(const fs::path& folder, int depth, const fs::path& root, FolderPreview& cells) {
  if (cells.truncated) return;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::vector<std::string> names;
  // Stepping with an error code: an entry that vanishes mid-listing ends the listing, it
  // does not throw.
  for (; !error && it != fs::directory_iterator(); it.increment(error))
    names.push_back(it->path().filename().string());
  // Byte order of UTF-8 is the order of the code points.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (cells.truncated) return;
    if (name.starts_with('.')) continue;
    const fs::path path = folder / name;
    const EntryKind kind = previewKind(path, root);
    if (kind == EntryKind::skip) continue;
    const QString qName = QString::fromStdString(name);
    if (kind == EntryKind::directory) {
      if (depth >= 1) continue;
      ++cells.dirCount;
      if (FolderPreview::skippedFolderNames().contains(qName)) continue;
      previewWalk(path, depth + 1, root, cells);
      continue;
    }
    ++cells.total;
    if (cells.samples.size() < FolderPreview::sampleLimit) cells.samples.append(qName);
    if (cells.total >= FolderPreview::fileLimit) {
      cells.truncated = true;
      return;
    }
  }
}

}  // namespace

const QStringList& FolderPreview::skippedFolderNames() {
  static const QStringList names{QStringLiteral(".velto"),       QStringLiteral(".git"),
                                 QStringLiteral("node_modules"), QStringLiteral("__pycache__"),
                                 QStringLiteral(".venv"),        QStringLiteral("dist"),
                                 QStringLiteral("build"),        QStringLiteral("venv"),
                                 QStringLiteral("Pods"),         QStringLiteral("DerivedData")};
  return names;
}

FolderPreview FolderPreview::scan(const QString& folder) {
  FolderPreview cells;
  std::error_code error;
  const fs::path root = fs::canonical(fs::path(folder.toStdString()), error);
  if (error) return cells;
  previewWalk(root, 0, root, cells);
  return cells;
}

QString FolderPreview::summaryText() const {
  if (total == 0) return QStringLiteral("空文件夹——Pelko生成的文件会放进这里。");
  QString text = QString::number(total);
  if (truncated) text += QLatin1Char('+');
  text += QStringLiteral(" 个文件");
  if (dirCount >= 1)
    text += QStringLiteral(" · ") + QString::number(dirCount) + QStringLiteral(" 个子文件夹");
  return text;
}

QString FolderPreview::samplesText() const {
  return samples.join(QStringLiteral(" · "));
}
