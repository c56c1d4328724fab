#pragma once

#include "core/OwnerStamp.h"
#include "web/WebChatNeighbours.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class SettingsStore;

// The app's microphone as a web chat's voice request uses it (the chat area's voice mode sits
// above this layer and hands it in).
class WebChatVoice {
 public:
  using Restore = std::function<void()>;
  virtual ~WebChatVoice() = default;
  virtual bool isIdle() = 0;
  virtual void start() = 0;  // asks for the microphone where needed, then records
  virtual void stop() = 0;   // the transcript follows
  virtual void cancel() = 0;
  virtual void clearError() = 0;
  // Installs a receiver of finished transcripts; gives the function that puts the earlier back.
  virtual Restore takeTranscripts(std::function<void(const QString&)> receiver) = 0;
  // Watches the voice error messages; gives the function that ends the watch.
  virtual Restore watchErrors(std::function<void(const QString&)> watcher) = 0;
};

// No microphone: it never records, so a voice request ends at its timeout.
class NoWebChatVoice : public WebChatVoice {
 public:
  bool isIdle() override { return false; }
  void start() override {}
  void stop() override {}
  void cancel() override {}
  void clearError() override {}
  Restore takeTranscripts(std::function<void(const QString&)>) override { return {}; }
  Restore watchErrors(std::function<void(const QString&)>) override { return {}; }
};

// A web chat bridge's own settings: the log its lines go to, the microphone, how long a voice
// request waits, and the neighbours above (a bridge given none has its own, unbound).
struct WebChatEnvironment {
  QString logTag;
  std::shared_ptr<WebChatVoice> voice = std::make_shared<NoWebChatVoice>();
  int voiceTimeoutMs = 115000;
  std::shared_ptr<WebChatNeighbours> neighbours;
};

// A web chat page's "chat.context" and "chat.turnContext": the headers, capabilities, working
// folder and its index the page sends with its turn, and the page's small commands (voice,
// folder, browser, native chat). The headers go to `config`'s API base; the native chat is
// chosen in `settings`. Every request is answered at most once with a "chat.result"
// payload; the folder index is built off the main thread. A request belongs to the account and
// tenant it came under (`config`'s owner stamp): once they changed, its answer is dropped (a
// picked folder, a folder's index, the editors' state; a transcript ends it as cancelled), and
// a folder picked under them is no session's. One per host; main thread.
class WebChatBridge : public QObject {
  Q_OBJECT

 public:
  using Answer = std::function<void(const QJsonObject& payload)>;

  // The settings key of the choice of the native chat over the web one.
  static inline const QString nativeFallbackKey = QStringLiteral("web_chat_native_fallback");

  WebChatBridge(WebChatEnvironment env, const ConfigManager& config, SettingsStore& settings,
                QObject* parent = nullptr);
  ~WebChatBridge() override;

  void handle(const QMap<QString, QString>& payload, Answer answer);
  // A tenant switch or a sign-out: a pending dictation ends as cancelled (its page hears so and
  // the microphone stops), the picked folder and the folders bound to sessions are forgotten.
  void reset();

 private:
  struct Voice;
  struct Request {
    QString requestId, sessionId, action;
    Answer answer;
    OwnerStamp owner;
  };
  // A folder the page picked, with the owner it was picked under.
  struct HeldFolder {
    QString path;
    OwnerStamp owner;
  };
  void startVoice(const Request& request);
  void finishVoice(const std::shared_ptr<Voice>& voice, const std::optional<QString>& transcript,
                   const std::optional<QString>& error);
  std::optional<QJsonObject> headers(const QString& sessionId) const;
  void answerContext(const Request& request, const std::optional<QString>& folder);
  void finishContext(const Request& request, QJsonObject context);
  bool owns(const OwnerStamp& owner) const;
  // The folder bound to the session with "adoptFolder", while its owner is signed in.
  std::optional<QString> boundFolder(const QString& sessionId);
  void endVoice();

  WebChatEnvironment env_;
  const ConfigManager& config_;
  SettingsStore& settings_;
  std::optional<HeldFolder> pendingFolder_;
  QMap<QString, HeldFolder> boundFolders_;
  // The voice request waiting for its transcript, none when there is none.
  std::shared_ptr<Voice> voice_;
};
