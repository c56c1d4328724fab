#pragma once

#include <QString>

#include <functional>
#include <optional>

// What attaching an item asks of the chat and the app shell, bound by the app: the session the
// chat shows and how many messages it holds, a new session (made current once it exists), and
// the MIME type the app gives a file name. Main thread.
class AssetLibraryNeighbours {
 public:
  virtual ~AssetLibraryNeighbours() = default;
  virtual std::optional<QString> currentSessionId() const = 0;
  virtual int currentMessageCount() const = 0;
  // No project, no expert; `done` hears whether a session was made.
  virtual void createSession(std::function<void(bool created)> done) = 0;
  virtual QString mimeType(const QString& fileName) const = 0;
};

// No chat: no session is shown and none can be made, so nothing is attached.
class NullAssetLibraryNeighbours final : public AssetLibraryNeighbours {
 public:
  std::optional<QString> currentSessionId() const override { return std::nullopt; }
  int currentMessageCount() const override { return 0; }
  void createSession(std::function<void(bool)> done) override {
    if (done) done(false);
  }
  QString mimeType(const QString&) const override {
    return QStringLiteral("application/octet-stream");
  }
};
