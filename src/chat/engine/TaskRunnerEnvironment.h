#pragma once

#include <QString>

#include <chrono>
#include <functional>

class Clock;
class ConfigManager;
class ScheduledTaskFolders;
class ScreenCapture;
class ServerlessAPIClient;
class SettingsStore;

// What the task runner stands on. The app passes its services; a test passes a client of the
// fake service, a manual clock, a scheduler it drives, a capture of its own and temporary
// folders.
struct TaskRunnerEnvironment {
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // Feishu messages, result reports, the screenshot upload and the user's memory; its endpoint
  // addresses the task streams and its direct session carries them.
  ServerlessAPIClient& client;
  // Who is signed in: only that user's requests may use this machine's screen and tools.
  ConfigManager& config;
  // Keeps the pushed task ids each account has run, across launches.
  SettingsStore& settings;
  const Clock& clock;
  ScreenCapture& screenCapture;
  ScheduledTaskFolders& folders;
  // Runs a step on the main thread after a delay; empty: the main thread's timers.
  DelayScheduler schedule = {};
  // Where `task_poll_debug.log` goes.
  QString logFolder;
  // The private folder for screenshots on their way to the service.
  QString temporaryFolder;
};
