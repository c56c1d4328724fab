#pragma once

#include "app/ShellConfirmation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;
class ContainerService;
class ConversationService;
class MainWindowManager;
class WebSocketChatService;
struct MessageAttachment;
struct MessageImage;
struct ShellTargets;

// Turns text and files that enter the app from outside into the first turn of a new session:
// files and text from other applications and the floating window are sent; what a link
// brings becomes a draft in the composer that the user sends; what a second launch hands over
// is sent once the user confirms. A single folder without text becomes a project once the user
// confirms. Main thread.
class IngestService : public QObject {
  Q_OBJECT

 public:
  enum class Source { urlScheme, services, drop, webBridge };

  struct Environment {
    AppState& state;
    ConversationService& conversations;
    ContainerService& containers;
    WebSocketChatService& engine;
    MainWindowManager& windows;
    const ShellTargets& targets;
    ConfirmAsker confirm;
  };

  // A file as a question named it: the device and inode that its path led to then.
  struct AgreedFile {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const AgreedFile&) const = default;
  };
  using AgreedFiles = QHash<QString, AgreedFile>;

  // Files above this are refused with a toast rather than read whole.
  static constexpr qint64 fileSizeCap = 100LL * 1024 * 1024;

  explicit IngestService(Environment environment, QObject* parent = nullptr);

  // The log word of a source ("urlScheme", "services", "drop", "webBridge").
  static QString sourceWord(Source source);
  // The MIME type by the lower-cased extension of the file name alone.
  static QString mimeType(const QString& path);
  // The text of a turn that has files but no text.
  static QString defaultPromptForAttachments(const QList<MessageImage>& attachments);

  // From any thread; off the main thread it is queued there.
  void ingest(const std::optional<QString>& text, const QStringList& paths, Source source);
  // What a second launch handed over ("--send", "--send-text"): as from `services`, but asked
  // first, since any program of the user's can hand over (a command in the agent's sandbox
  // among them). Nothing is read or sent before a yes, and then only the files as they were
  // when asked. From any thread, as ingest.
  void ingestHandedOver(const std::optional<QString>& text, const QStringList& paths);
  // Asks the user, then makes the folder a project with a first session in it.
  void createProjectFromFolder(const QString& folder);

 private:
  void sendFirstTurn(const QString& text, const QStringList& paths, Source source);
  void askBeforeHandedOverTurn(const QString& text, const QStringList& paths);
  // With `agreed`, a file is read only when its path still leads to the file agreed to.
  void readAttachments(const QString& text, const QStringList& paths, Source source,
                       const std::optional<AgreedFiles>& agreed = std::nullopt);
  void startSessionWithAttachments(const QString& text, const QList<MessageAttachment>& read,
                                   Source source);
  void sendIntoNewSession(const QString& text, const QList<MessageAttachment>& attachments,
                          Source source);
  void log(const QString& message) const;

  Environment env_;
};
