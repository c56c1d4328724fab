#pragma once

#include "chat/engine/ToolDisplay.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QJsonObject;
class QNetworkAccessManager;
class ServiceEndpoint;
class SettingsStore;
struct ServiceResponse;

// Says how the chat shows any tool the agent may call: the service's mapping first (fetched
// once per launch and cached in the user-defaults store for the next one), then the built-in
// table, then the fallback record. A lookup never fails.
class ToolDisplayTable : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds defaultFetchTimeout = std::chrono::seconds(10);

  // The mapping is fetched from `endpoint`'s API base URL through `session`, without the
  // common headers, given up after `fetchTimeout` without progress, and cached in `settings`.
  ToolDisplayTable(SettingsStore& settings, ServiceEndpoint& endpoint,
                   QNetworkAccessManager& session,
                   std::chrono::milliseconds fetchTimeout = defaultFetchTimeout,
                   QObject* parent = nullptr);

  // The app's table, made by the app at start-up; fails loudly where the app made none.
  static ToolDisplayTable& shared();

  // The settings key of the cached mapping: the reply's "data" object as compact JSON.
  static QString cacheKey();
  // The lookup form of a tool name or icon key: trimmed of white space, lower case.
  static QString normalizedName(const QString& name);

  // The record for `toolName`; a mapped record shadows the built-in one entirely. Any thread.
  ToolDisplay forTool(const QString& toolName) const;

  // Puts the cached mapping in force when it yields at least one record.
  void loadCachedMapping();
  // Fetches the service's mapping; a usable one replaces the mapping in force and the cache,
  // anything else leaves both and is only logged. `finished` runs when the refresh has ended,
  // whatever became of it. Main thread.
  void refreshRemoteMapping(std::function<void()> finished = {});

  // Normalised tool name -> record of each usable member of a mapping's "tools" object.
  static QHash<QString, ToolDisplay> parseRemoteTools(const QJsonObject& tools);

 private:
  void applyRemoteReply(const ServiceResponse& response);
  void replaceRemoteTable(QHash<QString, ToolDisplay> table);

  SettingsStore& settings_;
  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  std::chrono::milliseconds fetchTimeout_;
  // Held only while the remote table is probed or swapped.
  mutable QMutex remoteLock_;
  QHash<QString, ToolDisplay> remoteTable_;
};
