#pragma once

#include "chat/sessions/Conversation.h"
#include "chat/sessions/SessionScopeSeed.h"
#include "core/LocalFolderRecord.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ConfigManager;
class SerialQueue;

// For each session id, the container and the local folder it belongs to (the chat engine asks
// before it lets the agent touch local files, from any thread); and the files that keep the
// last known session list of one project or expert. The seeds live only in memory, under
// their own lock, held for one map operation at a time. A seed's folder is the service's word;
// `localFolders` says whether this computer may use it.
class SessionFolderRegistry {
 public:
  enum class ListKind { project, expert };

  // Session-list files go to "<support>/session-lists"; their names follow `config`'s
  // user and tenant at the time of the call; the record of the folders bound here is kept in
  // `supportFolder` too, refusing what `isProtected` names, with the answers of `config`'s
  // account and tenant at the time of each question.
  SessionFolderRegistry(const ConfigManager& config, QString supportFolder,
                        LocalFolderRecord::IsProtected isProtected = {});
  // Waits for the session-list writes still queued.
  ~SessionFolderRegistry();
  SessionFolderRegistry(const SessionFolderRegistry&) = delete;
  SessionFolderRegistry& operator=(const SessionFolderRegistry&) = delete;

  // The app's registry; fails loudly before the app made it.
  static SessionFolderRegistry& shared();

  // Any thread. Ids, containers and folders are trimmed of blanks and tabs; a blank id is
  // ignored (seed) or found nowhere (lookup).
  void seed(const QString& sessionId, const std::optional<QString>& containerId,
            const std::optional<QString>& folder);
  std::optional<SessionScopeSeed> lookup(const QString& sessionId) const;
  void clear();
  qsizetype count() const;

  // The folders the user bound or allowed on this computer.
  LocalFolderRecord& localFolders() { return localFolders_; }
  const LocalFolderRecord& localFolders() const { return localFolders_; }

  // Keeps each letter, mark and number, "_" and "-"; drops everything else.
  static QString sanitizeFileComponent(const QString& text);
  // "<support>/session-lists", created on every call; none without a support folder.
  std::optional<QString> sessionListsDirectory() const;
  // "<user>_<tenant or none>_<kind>_<container>.json"; none without a user or when the
  // container id sanitises to nothing.
  std::optional<QString> sessionListURL(ListKind kind, const QString& containerId) const;
  // Encodes the list in the cache form now and writes it on a background thread, in the order
  // asked for.
  void saveSessionList(const Conversations& list, ListKind kind, const QString& containerId);
  void removeSessionList(ListKind kind, const QString& containerId);
  // Deletes the folder of every user's and tenant's session lists.
  void removeAllSessionLists();
  // Waits until every queued write has finished.
  void waitForWrites() const;

 private:
  const ConfigManager& config_;
  QString supportFolder_;
  mutable std::mutex lock_;
  QHash<QString, SessionScopeSeed> seeds_;
  std::unique_ptr<SerialQueue> writer_;
  LocalFolderRecord localFolders_;
};
