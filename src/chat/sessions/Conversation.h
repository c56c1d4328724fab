#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The summary of one chat session as the session list shows it: identity, title, last
// message, counts and times, and what the session is bound to. Equality compares `id` alone.
struct Conversation {
  // The folder of a loaded project by its container id; none when the project is not loaded
  // or has no folder.
  using ProjectFolder = std::function<std::optional<QString>(const QString& containerId)>;

  QString id;
  QString title;
  QString lastMessage;
  qint64 messageCount = 0;
  QDateTime updatedAt;
  QDateTime createdAt;
  std::optional<QString> webURL;
  std::optional<QString> folderPath;
  std::optional<QString> excelFilePath;
  std::optional<QString> containerId;
  std::optional<QString> agentId;
  std::optional<QString> model;
  // Never cached: a record read from a cache file has none.
  std::optional<bool> thinking;
  // The title and last message were given here, from the session's first turn on this
  // machine, and the service's list has not given its own yet (it may have kept nothing of that
  // turn). Only the cache form carries it, so a relaunch still knows; a server row never does.
  bool titledHere = false;

  friend bool operator==(const Conversation& a, const Conversation& b) { return a.id == b.id; }

  // A row of the sessions API; none when its `id` is not a string. Times that neither internet
  // date-time form accepts become `now`.
  static std::optional<Conversation> fromServerRow(const QJsonObject& row, const QDateTime& now);
  // The cache form of one record; none when a required key is missing or of another type.
  static std::optional<Conversation> fromCacheJson(const QJsonObject& object);
  QJsonObject toCacheJson() const;

  // 1 when bound to a web page, else 2 when bound to a spreadsheet, else 0.
  int localBindingKind() const;
  // The own folder, else the folder of the project the session belongs to.
  std::optional<QString> effectiveFolderPath(const ProjectFolder& projectFolder) const;
};

using Conversations = QList<Conversation>;
