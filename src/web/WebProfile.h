#pragma once

#include <QString>

class QWebEngineProfile;

// The app's one named, persistent web profile: cookies and page storage of the service's
// sites survive restarts; its folder is private to the user (0700).
class WebProfile {
 public:
  static constexpr const char* kName = "velto";
  // The profile under `storageRoot` (default: the app's support folder + "/web"); made once.
  static QWebEngineProfile* shared(const QString& storageRoot = {});
};
