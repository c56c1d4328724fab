#pragma once

#include <QString>

#include <optional>

class QWebEngineProfile;

// The app's one named, persistent web profile: cookies and page storage of the service's
// sites survive restarts; its folder is private to the user (0700).
class WebProfile {
 public:
  static constexpr const char* kName = "velto";
  // The profile under `storageRoot` (default: the app's support folder + "/web"); made once.
  static QWebEngineProfile* shared(const QString& storageRoot = {});
  // The folder the profile was made under; empty before it was made.
  static QString storageRoot();
  // Why no web engine can start in this process, or none. The engine ends the whole process
  // when run as root with its sandbox on, so that case is told before anything is made.
  static std::optional<QString> unavailableReason();
};
