#pragma once

#include "api/ScheduleItem.h"
#include "core/Background.h"
#include "core/OwnerStamp.h"
#include "core/Port.h"
#include "settings/web/InstalledApplications.h"
#include "settings/web/SettingsActionResult.h"
#include "settings/web/SettingsBridgeSession.h"
#include "settings/web/SettingsPageChannel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppState;
class BrowserBridgeService;
class CliKeyService;
class ComputerUseGrants;
class ConfigManager;
class DiagnosticContextService;
class DiagnosticUpload;
class IncidentRecorder;
class PermissionProbes;
class QTimer;
class ServerlessAPIClient;
class SettingsStore;
class SupportBundle;
class ThemeManager;
class UpdateCheckService;
class VoiceService;
struct CliAccessKey;

// The app's side of the web settings page: it gates each message through its bridge session,
// loads the section, applies patches against a revision, runs actions, answers with the
// section's snapshot and pushes a new snapshot once a second while the section changes. Every
// step that waits checks, when it resumes, that the same page and owner are still current, and
// drops its result otherwise. Main thread only.
class SettingsWebAdapter : public QObject {
  Q_OBJECT

 public:
  using ApplicationsDone = std::function<void(InstalledApplications::List)>;
  using DestinationDone = std::function<void(std::optional<QString> file)>;

  struct Environment {
    AppState& state;
    ConfigManager& config;
    ServerlessAPIClient& api;
    SettingsStore& defaults;
    ThemeManager& theme;
    VoiceService& voice;
    CliKeyService& keys;
    UpdateCheckService& updates;
    BrowserBridgeService& bridge;
    // The computer-use gate the allow-list field reads and sets.
    ComputerUseGrants& grants;
    DiagnosticContextService& diagnostics;
    IncidentRecorder& incidents;
    const PermissionProbes& permissions;
    SupportBundle& bundle;
    DiagnosticUpload& upload;
    // The logger's viewer log, which the logs section shows and clears.
    QString viewerLogFile;
    // The configuration folder (~/.corvan_client).
    QString configFolder;
    // The https folder of the tq installer, and the browser's extension store.
    QString cliInstallerBaseURL;
    QString browserStoreURL;
    // The computer's name, for the proposed label of a new key.
    QString deviceName;
    std::function<bool()> chatConnected;
    // The installed and running applications, scanned off the main thread.
    std::function<void(ApplicationsDone)> loadApplications;
    // Where to save a diagnostics archive; none when the user called it off.
    std::function<void(DestinationDone)> chooseDiagnosticDestination;
    // Web addresses open in the browser.
    std::function<void(const QUrl&)> openURL;
    // Folders open in the file manager; where nothing opens one, the window says where it is.
    std::function<void(const QString& folder)> openFolder;
    std::function<void(const QString& route)> openPersonaPage;
    DelayScheduler schedule;
  };

  using PageChannelPort = Port<SettingsPageChannel, NullSettingsPageChannel>;

  static constexpr int maxOperations = 32;
  static constexpr int refreshIntervalMSecs = 1000;
  static constexpr std::chrono::milliseconds loadTimeout{12'000};
  // The user-defaults flag that keeps the native chat, and the sentence a voice is tried with.
  static const QString webChatFallbackKey;
  static const QString voiceSample;

  explicit SettingsWebAdapter(Environment environment, QObject* parent = nullptr);
  ~SettingsWebAdapter() override;

  // The page host binds it while it shows the settings site.
  PageChannelPort& pageChannel() { return page_; }
  QList<PortState> ports() const { return {page_.state()}; }

  // One settings message that passed the host's gate and parseMessage.
  void handleMessage(const QString& type, const QJsonObject& payload);
  // A new context: no subscription, a new epoch, empty caches; a preview it started stops.
  void reset();
  // One tick of the subscription: invalidates the page when the owner changed, else sends the
  // section's snapshot when it differs from the last one sent.
  void pushChange();

  // What the steps of a request compare after every wait.
  OwnerStamp accountKey() const;
  bool isCurrent(const QString& page, const OwnerStamp& key) const;
  // isCurrent after a wait; a result of an earlier owner is dropped with a log line.
  bool resumesCurrent(const QString& page, const OwnerStamp& key, const QString& what) const;

  QJsonObject buildSnapshot(const QString& section);
  QString sectionRevision(const QString& section);
  void loadSection(const QString& section, const QString& page, const OwnerStamp& key,
                   std::function<void()> done);
  // The refusal's text; empty when the value was applied.
  QString validatePatch(const QString& section, const QJsonObject& values);
  void execute(const QString& op, const QJsonObject& args, const QString& page,
               const OwnerStamp& key, SettingsActionCompletion done);

  // The service connection as the user reads it: 已连接, 未连接 or 检查中.
  QString connectionText() const;

  // The twenty lines of setup text shown once with a new key.
  static QString keySnippet(const QString& secret, const QString& installerBaseURL);

  const SettingsBridgeSession& session() const { return session_; }
  const QString& subscription() const { return subscription_; }
  qint64 sequence() const { return sequence_; }
  const QJsonArray& operations() const { return operations_; }

 private:
  struct Request {
    QString type;
    QString requestId;
    QString section;
    QString page;
    OwnerStamp key;
  };

  // Dispatch steps.
  void subscribeOrGet(const Request& request);
  void patch(const Request& request, const QJsonObject& payload);
  void runAction(const Request& request, const QJsonObject& payload);
  void answer(const Request& request, QJsonObject fields, bool needsHandshake = false);
  void refuse(const Request& request, const QString& text);
  void handshakeReceipt(bool delivered, bool needsHandshake, const QString& page,
                        const OwnerStamp& key, const QString& subscription);
  std::optional<QString> takeMutationTicket(const QString& lockKey);
  void releaseMutationTicket(const QString& lockKey, const QString& ticket);
  void stopTimer();
  void log(const QString& message) const;

  // Snapshot parts.
  QString updateStatusLine() const;
  bool updateBusy() const;
  void sectionGeneral(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows);
  void sectionIntegrations(QJsonArray& fields, QJsonArray& actions, QStringList& notices,
                           QJsonObject& extras);
  void sectionKeys(QJsonArray& actions, QJsonArray& rows, QStringList& notices,
                   QJsonObject& extras);
  void sectionSchedules(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows,
                        QStringList& notices);
  void sectionDiagnostics(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows);
  void sectionLogs(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows, QStringList& notices);
  void sectionAbout(QJsonArray& fields, QJsonArray& actions, QJsonArray& rows,
                    QStringList& notices);
  InstalledApplications::List knownApplications() const;
  QStringList authorizedAppIds() const;
  QString revisionValue(const QString& section) const;
  bool schedulesManagedByTaskBoard() const;
  QString themeModeText() const;

  // Actions that wait.
  void executeKeyAction(const QString& op, const QString& id, const QJsonObject& args,
                        SettingsActionCompletion done);
  void executeScheduleAction(const QString& op, const QString& id, const QString& page,
                             const OwnerStamp& key, SettingsActionCompletion done);
  void exportDiagnostics(const QString& page, const OwnerStamp& key, SettingsActionCompletion done);
  std::optional<CliAccessKey> findKey(const QString& id) const;

  Environment env_;
  SettingsBridgeSession session_;
  PageChannelPort page_{"settings.pageChannel"};
  QTimer* timer_ = nullptr;
  QString subscription_;
  qint64 sequence_ = 0;
  qint64 readGeneration_ = 0;
  QString section_ = QStringLiteral("general");
  QByteArray lastSnapshot_;
  QMap<QString, QString> mutationTickets_;
  bool showRevoked_ = false;
  bool expandedLogs_ = false;
  QStringList logLines_;
  QList<QPair<QString, QString>> tenants_;
  QList<ScheduleItem> schedules_;
  std::optional<qint64> queued_;
  QMap<QString, QString> notices_;
  QJsonArray operations_;
  InstalledApplications::List installedApplications_;
  QString handshakenPage_;
  std::optional<OwnerStamp> lastIdentity_;
  QMap<QString, QString> revisionValues_;
  QMap<QString, qint64> revisionNumbers_;
};
