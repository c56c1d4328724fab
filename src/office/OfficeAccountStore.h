#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class ConfigManager;
class SettingsStore;

// The signed-in account as every office preference key is bound to it, and the per-file
// records kept under it: identities, document-chat sessions, recent files and each file's
// chat tasks. Main thread; each write reads and writes one whole value.
struct OfficeScope {
  SettingsStore* store = nullptr;
  QString tenant;  // "local" when nobody is signed in
  QString user;    // "local" when nobody is signed in

  // Tenant, a line feed, user.
  QString text() const { return tenant + u'\n' + user; }
  // Lower-case SHA-256 hex of text().
  QString hash() const;
};

QString officeAccountScope(const ConfigManager& config);
OfficeScope officeScopedDefaults(SettingsStore& store, const ConfigManager& config);

// Account-bound, path-hiding names of a file (64 hex digits each): the base key of its
// resolved path, and the document key that a new file at an old path renews.
QString officeFileBaseKey(const QString& path, const OfficeScope& scope);
QString officeDocumentKey(const QString& path, const OfficeScope& scope);
void renewOfficeFileIncarnation(const QString& path, const OfficeScope& scope);
std::optional<QString> officeDocumentChatSession(const QString& path, const OfficeScope& scope);
void setOfficeDocumentChatSession(const QString& path, const std::optional<QString>& sessionId,
                                  const OfficeScope& scope);

// Recent files (20, newest first, per account) and each file's chat tasks (50, newest first;
// one value for every account, keyed by base keys).
namespace OfficeRecentFiles {

void recordRecent(const OfficeScope& scope, const QString& path);
QStringList recentFiles(const OfficeScope& scope);
QStringList fileTasks(const OfficeScope& scope, const QString& path);
void rememberFileTask(const OfficeScope& scope, const QString& path, const QString& taskId);
void moveFileTasks(const OfficeScope& scope, const QString& oldPath, const QString& newPath);
void removeTaskFromFileTasks(SettingsStore& store, const QString& taskId);
// A new file at `path`: the earlier file's tasks are not its own.
void forgetFileTasks(const OfficeScope& scope, const QString& path);

}  // namespace OfficeRecentFiles
