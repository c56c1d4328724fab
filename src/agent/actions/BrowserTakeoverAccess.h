#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the browser actions ask of the browser extension's bridge, which sits above the agent;
// the app gives it. Until given, "request_browser_takeover" answers that no extension is
// connected and launching a browser asks for nothing.
struct BrowserTakeoverAccess {
  struct Outcome {
    QString name;  // "surfaced", "noSession", ...
    QString hint;  // the sentence for the agent
  };
  // Asks the user, through the takeover bar, to hand the browser to `sessionId`.
  std::function<Outcome(const std::optional<QString>& sessionId, const QString& reason)>
      requestTakeover;
  // The agent is launching `applicationName` for `sessionId`; a browser may be offered.
  std::function<void(const QString& applicationName, const std::optional<QString>& sessionId)>
      noteOpenedBrowser;
  // The chat session shown now (none without one).
  std::function<std::optional<QString>()> currentSession;
};
