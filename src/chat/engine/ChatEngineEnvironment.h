#pragma once

#include "chat/engine/MonotonicClock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CardOutcomes;
class Clock;
class MessageIdSource;
class ScheduledTaskFolders;
class ConfigManager;
class ServiceEndpoint;
class SettingsStore;

// What the chat engine stands on. The app passes its services; a test passes a fake service's
// endpoint, a manual clock, a scheduler it drives and a temporary folder.
struct ChatEngineEnvironment {
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  ConfigManager& config;
  ServiceEndpoint& endpoint;
  SettingsStore& settings;
  // The device token the service client holds (none while signed out).
  std::function<std::optional<QString>()> deviceToken;
  const Clock& clock;
  // The monotonic clock of a reply's "用时" (milliseconds from any start); a test may drive it.
  std::function<qint64()> monotonicMSecs = MonotonicClock::nowMSecs;
  // Runs a step on the main thread after a delay; empty: the main thread's timers.
  DelayScheduler schedule = {};
  // The application-support folder that holds the session caches.
  QString supportFolder;
  // The session folders that running scheduled tasks hold: a tool call of such a session is the
  // task's. None: no task runs.
  const ScheduledTaskFolders* taskFolders = nullptr;
  // The folder the office command-line tool ships in (empty: beside the program).
  QString resourceFolder = {};
  // Where a turn takes its message id. None: a random id.
  MessageIdSource* messageIds = nullptr;
  // The user's decisions on the reply cards, the book the message views draw from too. None:
  // the engine keeps its own in the same folder (`CardOutcomes::folderIn` the support folder).
  std::shared_ptr<CardOutcomes> cardOutcomes = nullptr;
  // Runs the session caches' disk reads off the main thread; a test may hold them. None: the
  // caches' own read threads.
  std::function<void(std::function<void()> read)> cacheReads = {};
};
