#include "office/OfficeAccountStore.h"

#include "core/ConfigManager.h"
#include "office/OfficeFiles.h"
#include "platform/SettingsStore.h"

#include <QUuid>
#include <QVariantMap>

namespace {

const QString kIncarnations = QStringLiteral("office.fileIncarnations.v1.");
const QString kDocumentChats = QStringLiteral("office.documentChats.v1.");
const QString kRecent = QStringLiteral("office.recent.v1.");
const QString kFileTasks = QStringLiteral("office.fileTasks.v1");

QString orLocal(const std::optional<QString>& value) {
  return value.value_or(QStringLiteral("local"));
}

// A map of strings, or none when the value or any member is of another type.
std::optional<QHash<QString, QString>> stringMap(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  QHash<QString, QString> map;
  const QVariantMap stored = value.toMap();
  for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
    if (it->typeId() != QMetaType::QString) return std::nullopt;
    map.insert(it.key(), it->toString());
  }
  return map;
}

QVariantMap toVariant(const QHash<QString, QString>& map) {
  QVariantMap value;
  for (auto it = map.cbegin(); it != map.cend(); ++it) value.insert(it.key(), *it);
  return value;
}

std::optional<QStringList> stringList(const QVariant& value) {
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
  QStringList list;
  for (const QVariant& item : value.toList()) {
    if (item.typeId() != QMetaType::QString) return std::nullopt;
    list.append(item.toString());
  }
  return list;
}

// The task lists of every account. An entry that is not a list of texts is left out on its
// own, so one bad entry never costs the other files' (or accounts') lists.
QHash<QString, QStringList> readFileTasks(const SettingsStore& store) {
  QHash<QString, QStringList> tasks;
  const QVariant value = store.value(kFileTasks);
  if (value.typeId() != QMetaType::QVariantMap) return tasks;
  const QVariantMap stored = value.toMap();
  for (auto it = stored.cbegin(); it != stored.cend(); ++it)
    if (const std::optional<QStringList> list = stringList(*it)) tasks.insert(it.key(), *list);
  return tasks;
}

void writeFileTasks(SettingsStore& store, const QHash<QString, QStringList>& tasks) {
  QVariantMap value;
  for (auto it = tasks.cbegin(); it != tasks.cend(); ++it) value.insert(it.key(), *it);
  store.setValue(kFileTasks, value);
}

}  // namespace

QString OfficeScope::hash() const {
  return OfficeFiles::contentDigest(text().toUtf8());
}

QString officeAccountScope(const ConfigManager& config) {
  return orLocal(config.tenantCode()) + u'\n' + orLocal(config.userUnionId());
}

OfficeScope officeScopedDefaults(SettingsStore& store, const ConfigManager& config) {
  return {&store, orLocal(config.tenantCode()), orLocal(config.userUnionId())};
}

QString officeFileBaseKey(const QString& path, const OfficeScope& scope) {
  return OfficeFiles::contentDigest(
      (scope.text() + u'\n' + OfficeFiles::canonicalPath(path)).toUtf8());
}

QString officeDocumentKey(const QString& path, const OfficeScope& scope) {
  const QString base = officeFileBaseKey(path, scope);
  const auto map = stringMap(scope.store->value(kIncarnations + scope.hash()));
  if (!map || !map->contains(base)) return base;
  return OfficeFiles::contentDigest((base + u'\n' + map->value(base)).toUtf8());
}

void renewOfficeFileIncarnation(const QString& path, const OfficeScope& scope) {
  const QString key = kIncarnations + scope.hash();
  QHash<QString, QString> map =
      stringMap(scope.store->value(key)).value_or(QHash<QString, QString>());
  map.insert(officeFileBaseKey(path, scope),
             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  scope.store->setValue(key, toVariant(map));
  setOfficeDocumentChatSession(path, std::nullopt, scope);
  scope.store->sync();
}

std::optional<QString> officeDocumentChatSession(const QString& path, const OfficeScope& scope) {
  const auto map = stringMap(scope.store->value(kDocumentChats + scope.hash()));
  const QString base = officeFileBaseKey(path, scope);
  if (!map || !map->contains(base)) return std::nullopt;
  return map->value(base);
}

void setOfficeDocumentChatSession(const QString& path, const std::optional<QString>& sessionId,
                                  const OfficeScope& scope) {
  const QString key = kDocumentChats + scope.hash();
  QHash<QString, QString> map =
      stringMap(scope.store->value(key)).value_or(QHash<QString, QString>());
  const QString base = officeFileBaseKey(path, scope);
  if (sessionId && !sessionId->isEmpty())
    map.insert(base, *sessionId);
  else
    map.remove(base);
  scope.store->setValue(key, toVariant(map));
}

void OfficeRecentFiles::recordRecent(const OfficeScope& scope, const QString& path) {
  QStringList list = recentFiles(scope);
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > 20) list.removeLast();
  scope.store->setValue(kRecent + scope.hash(), list);
}

QStringList OfficeRecentFiles::recentFiles(const OfficeScope& scope) {
  return stringList(scope.store->value(kRecent + scope.hash())).value_or(QStringList());
}

QStringList OfficeRecentFiles::fileTasks(const OfficeScope& scope, const QString& path) {
  return readFileTasks(*scope.store).value(officeFileBaseKey(path, scope));
}

void OfficeRecentFiles::rememberFileTask(const OfficeScope& scope, const QString& path,
                                         const QString& taskId) {
  QHash<QString, QStringList> tasks = readFileTasks(*scope.store);
  QStringList& list = tasks[officeFileBaseKey(path, scope)];
  list.removeAll(taskId);
  list.prepend(taskId);
  while (list.size() > 50) list.removeLast();
  writeFileTasks(*scope.store, tasks);
}

void OfficeRecentFiles::moveFileTasks(const OfficeScope& scope, const QString& oldPath,
                                      const QString& newPath) {
  QHash<QString, QStringList> tasks = readFileTasks(*scope.store);
  const QStringList old = tasks.take(officeFileBaseKey(oldPath, scope));
  QStringList& list = tasks[officeFileBaseKey(newPath, scope)];
  list += old;
  list.removeDuplicates();
  writeFileTasks(*scope.store, tasks);
}

void OfficeRecentFiles::forgetFileTasks(const OfficeScope& scope, const QString& path) {
  QHash<QString, QStringList> tasks = readFileTasks(*scope.store);
  if (tasks.remove(officeFileBaseKey(path, scope)) > 0) writeFileTasks(*scope.store, tasks);
}

void OfficeRecentFiles::removeTaskFromFileTasks(SettingsStore& store, const QString& taskId) {
  QHash<QString, QStringList> tasks = readFileTasks(store);
  for (auto it = tasks.begin(); it != tasks.end();) {
    it->removeAll(taskId);
    it = it->isEmpty() ? tasks.erase(it) : std::next(it);
  }
  writeFileTasks(store, tasks);
}
