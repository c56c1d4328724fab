#pragma once

#include <QString>

#include <optional>

// How this installation runs the agent's tools, as the push desk reports and routes them: the
// folder the office command-line tool ships in, the side panel's setting, and the session
// folders that running scheduled tasks hold.
class LocalToolSetup {
 public:
  virtual QString resourceFolder() const = 0;  // empty: beside the program
  virtual bool sidePanelContainerSetting() const = 0;
  // The folder a running scheduled task of the session holds; none when no task holds one.
  virtual std::optional<QString> scheduledTaskFolder(const QString& sessionId) const = 0;

 protected:
  ~LocalToolSetup() = default;
};
