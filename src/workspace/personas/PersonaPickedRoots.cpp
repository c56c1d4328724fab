#include "workspace/personas/PersonaPickedRoots.h"

#include "core/AppLogger.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kPickedTag = QStringLiteral("PersonaLocal");

bool pickedWithin(const QString& path, const QString& root) {
  if (root == QLatin1String("/")) return true;
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

PersonaPickedRoots::PersonaPickedRoots(QString directory) : directory_(std::move(directory)) {
  load();
}

QString PersonaPickedRoots::file() const {
  if (directory_.isEmpty()) return {};
  return directory_ + QStringLiteral("/picked_roots.json");
}

bool PersonaPickedRoots::isPicked(qint64 bindingId, const QString& canonicalRoot) const {
  const auto found = roots_.constFind(bindingId);
  return found != roots_.cend() && *found == canonicalRoot;
}

bool PersonaPickedRoots::remember(qint64 bindingId, const QString& canonicalRoot) {
  if (directory_.isEmpty()) return false;
  roots_.insert(bindingId, canonicalRoot);
  return save();
}

void PersonaPickedRoots::forget(qint64 bindingId) {
  if (roots_.remove(bindingId) > 0) save();
}

QList<qint64> PersonaPickedRoots::ids() const {
  QList<qint64> ids = roots_.keys();
  std::sort(ids.begin(), ids.end());
  return ids;
}

QString PersonaPickedRoots::refusal(const QString& canonicalRoot, const QString& home,
                                    const std::function<bool(const QString&)>& isProtected) {
  if (!canonicalRoot.startsWith(QLatin1Char('/')))
    return QStringLiteral("不是一个本机文件夹的完整路径");
  if (canonicalRoot == QLatin1String("/")) return QStringLiteral("不能关联整个磁盘的根目录");
  if (!home.isEmpty() && pickedWithin(home, canonicalRoot))
    return QStringLiteral("不能关联主目录本身或包含主目录的文件夹，请选里面的一个文件夹");
  if (isProtected && isProtected(canonicalRoot))
    return QStringLiteral("这个文件夹存放凭据或应用自身的数据，不能关联");
  return {};
}

void PersonaPickedRoots::load() {
  roots_.clear();
  const QString path = file();
  if (path.isEmpty() || !QFile::exists(path)) return;
  QFile input(path);
  if (!input.open(QIODevice::ReadOnly)) return;
  const QJsonArray rows =
      QJsonDocument::fromJson(input.readAll()).object().value("roots").toArray();
  for (const QJsonValue& row : rows) {
    const QJsonObject object = row.toObject();
    const QJsonValue id = object.value(QStringLiteral("bindingId"));
    const QString root = object.value(QStringLiteral("rootPath")).toString();
    if (id.isDouble() && !root.isEmpty()) roots_.insert(qint64(id.toDouble()), root);
  }
}

bool PersonaPickedRoots::save() const {
  if (!QDir().mkpath(directory_)) return false;
  QFile::setPermissions(directory_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QJsonArray rows;
  for (const qint64 id : ids())
    rows.append(QJsonObject{{QStringLiteral("bindingId"), id},
                            {QStringLiteral("rootPath"), roots_.value(id)}});
  AtomicWriteOptions options;
  options.permissions = QFile::ReadOwner | QFile::WriteOwner;
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{QStringLiteral("roots"), rows}}).toJson(QJsonDocument::Compact);
  if (const auto error = replaceFileAtomically(file(), bytes, options)) {
    AppLogger::shared().log(kPickedTag, QStringLiteral("选过的文件夹记不下来：") + *error,
                            AppLogger::Level::warn);
    return false;
  }
  return true;
}
