#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct ParamPanelPush;

// What the chat engine asks of areas above it. The app's wiring sets these; an unset hook
// means the neighbour is not there, and the engine goes on without it.
struct ChatEngineHooks {
  // Conversations: reload the session list (after every open of the push connection).
  std::function<void()> loadConversations;

  // Task runner: a scheduled task of the backlog or of a push frame, on the main thread.
  std::function<void(const QJsonObject& task)> runScheduledTask;

  // Whether a user is signed in; push frames that arrive while signed out are dropped.
  std::function<bool()> isSignedIn;

  // A warning toast ("warning" bubble for 3 seconds).
  std::function<void(const QString& message)> showWarning;

  // Stream events: what applying a reply and finishing it ask of the neighbours.
  // The model id a session's replies are credited to (its own choice, else the default).
  std::function<QString(const QString& sessionId)> modelForSession;
  // The session's chosen model is gone on the service; the default applies from now on.
  std::function<void(const QString& sessionId)> clearSessionModel;
  // Lets the session list fetch the title the service gave an untitled session.
  std::function<void(const QString& sessionId, const QString& firstUserText)>
      refreshTitleIfUntitled;
  // Refreshes the day's usage figures.
  std::function<void()> fetchTodayUsage;
  // Hands a skill's parameter panel to the composer of the session.
  std::function<void(const ParamPanelPush& panel, const QString& sessionId)> handleParamPanelPush;
  // Reads a finished reply aloud when voice mode is on.
  std::function<void(const QString& msgId, const QString& text)> readReplyIfVoiceMode;
  // Open office editors look for changes a tool made on disk.
  std::function<void(const std::optional<QString>& sessionId)> recheckOpenEditors;
  // The project snapshot taken before the turn of `msgId`: compared with the folder (a
  // file-change card when something changed) at the reply's end, or dropped when it failed.
  std::function<void(const QString& msgId)> reportTurnFileChanges;
  std::function<void(const QString& msgId)> discardTurnSnapshot;
  // A warning toast shown for the given time.
  std::function<void(const QString& message, std::chrono::milliseconds duration)> showTimedWarning;
};
