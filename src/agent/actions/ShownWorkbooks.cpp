#include "agent/actions/ShownWorkbooks.h"

#include "agent/server/ScopedPath.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <set>

namespace {

// Read by the action server's workers, changed by the previews on the main thread.
std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

std::multiset<QString>& shown() {
  static std::multiset<QString> paths;
  return paths;
}

// The canonical path of a regular file reached from `path`, links resolved; empty otherwise.
QString canonicalRegularFile(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty() || !QFileInfo(canonical).isFile()) return {};
  return canonical;
}

}  // namespace

namespace ShownWorkbooks {

Registration::Registration(QString canonical) : canonical_(std::move(canonical)) {
  const std::lock_guard guard(lock());
  shown().insert(canonical_);
}

Registration::~Registration() {
  const std::lock_guard guard(lock());
  const auto found = shown().find(canonical_);
  if (found != shown().end()) shown().erase(found);
}

std::unique_ptr<Registration> show(const QString& path) {
  const QString canonical = canonicalRegularFile(path);
  if (canonical.isEmpty()) return nullptr;
  return std::make_unique<Registration>(canonical);
}

std::optional<QString> shownPath(const QString& rawPath, const QString& home) {
  const QString trimmed = rawPath.trimmed();
  if (!QDir::isAbsolutePath(trimmed)) return std::nullopt;
  const QString canonical = canonicalRegularFile(trimmed);
  if (canonical.isEmpty() || ScopedPath::isProtectedLocation(canonical, home)) return std::nullopt;
  const std::lock_guard guard(lock());
  if (!shown().contains(canonical)) return std::nullopt;
  return canonical;
}

}  // namespace ShownWorkbooks
