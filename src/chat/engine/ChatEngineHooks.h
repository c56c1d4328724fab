#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the chat engine asks of areas above it. The app's wiring sets these; an unset hook
// means the neighbour is not there, and the engine goes on without it.
struct ChatEngineHooks {
  // Conversations: reload the session list (after every open of the push connection).
  std::function<void()> loadConversations;

  // Task runner: a scheduled task of the backlog or of a push frame, on the main thread.
  std::function<void(const QJsonObject& task)> runScheduledTask;

  // Whether a user is signed in; push frames that arrive while signed out are dropped.
  std::function<bool()> isSignedIn;

  // Push connection: the register frame's capabilities. Whether the office command-line tool
  // ships with the app (asked once per run; unset: it does not), and the capabilities the skill
  // store adds after the fixed ones (unset: none).
  std::function<bool()> officeToolAvailable;
  std::function<QStringList()> extraClientCapabilities;

  // A warning toast ("warning" bubble for 3 seconds).
  std::function<void(const QString& message)> showWarning;
};
