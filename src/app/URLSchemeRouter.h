#pragma once

#include "app/LinkRequest.h"
#include "app/ShellConfirmation.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class AppState;
class ConfigManager;
class ContainerService;
class ConversationService;
class HandoffInflightGate;
class IngestService;
class MainWindowManager;
class QUrl;
class ServerlessAPIClient;
class WebSocketChatService;
class WindowSnapshot;
struct SceneHallItem;
struct ShellTargets;

// The one entry of velto:// links (other than office links, which the app opens itself): it
// reads the link (LinkRequest), picks the handler by host and runs it, most of them on a later
// turn of the main thread. It never answers its caller; outcomes are window changes, toasts
// and log lines (tag "Ingest"). What a link could do to the user's files, sessions or
// pairings waits for the user's yes, and snapshots and exports write only a new file of a
// plain name into the exports folder. Main thread.
class URLSchemeRouter : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  struct Environment {
    AppState& state;
    ConfigManager& config;
    ServerlessAPIClient& client;
    ConversationService& conversations;
    ContainerService& containers;
    WebSocketChatService& engine;
    MainWindowManager& windows;
    IngestService& ingest;
    WindowSnapshot& snapshots;
    HandoffInflightGate& handoffGate;
    const ShellTargets& targets;
    ConfirmAsker confirm;
    // Sets, saves and applies the theme mode.
    std::function<void(ThemeMode)> applyTheme;
    // Where snapshot and export links write; made (0700) when first used.
    QString exportsFolder;
    // Whether snapshot links may run (VELTO_SNAPSHOT set, or the diagnostics setting).
    std::function<bool()> linkSnapshotsAllowed;
    // Delayed steps on the main thread; timers when empty.
    DelayScheduler after;
  };

  static constexpr int maxSkillIdLength = 200;
  static constexpr std::chrono::milliseconds sessionPollInterval{300};
  static constexpr double sessionPollLimitSeconds = 6.0;

  explicit URLSchemeRouter(Environment environment, QObject* parent = nullptr);

  void handle(const QUrl& link);

  // An output name of a link: a plain file name ([A-Za-z0-9._-], not starting with a dot).
  static bool isPlainFileName(const QString& name);

  // The asset library's page path of a link's items when no asset library says otherwise.
  static QString fallbackAssetPath(const QList<QPair<QString, QString>>& items);
  // The persona page's route of a tab when no persona service says otherwise; none for a tab
  // the page does not have.
  static std::optional<QString> fallbackPersonaRoute(const std::optional<QString>& tab);
  static QStringList personaTabs();

  // Handlers, each as its link runs it (public so that the snapshot scenes share the view
  // table and tests can reach them directly).
  void openSession(const QString& sessionId, bool refetched);
  void showSnapshotView(const LinkRequest::Snapshot& request);

 private:
  void dispatch(const LinkRequest::Request& request);
  void queue(std::function<void()> step);
  void later(std::chrono::milliseconds delay, std::function<void()> step);
  void log(const QString& message, bool warn = false) const;
  void bubble(const QString& message, bool info = false);
  void openMainWindow();
  bool signedIn() const;

  void openPersonaLink(const LinkRequest::Persona& request);
  void openPersonaRoute(const QString& route);
  std::optional<QString> personaRoute(const std::optional<QString>& tab) const;
  void openTaskBoardLink(const LinkRequest::TaskBoard& request);
  void openIngestLink(const LinkRequest::Ingest& request);
  void openSkillLink(const QString& id);
  void openPresentationLink(const LinkRequest::Presentation& request);
  void openDataAnalysisLink(const QString& text);
  void exportPresentation(const LinkRequest::DeckExport& request);
  void openSessionLink(const QString& id);
  void pollForSession(const QString& sessionId, double elapsed);
  void startHandoff(const LinkRequest::Handoff& request);
  void finishHandoff(const QString& key, const QString& sessionIdOrEmpty, const QString& title,
                     const QString& failure);
  void shareDeck();
  void approvePairing(const QString& code);
  void prepareSnapshotLink(const LinkRequest::Snapshot& request);
  void startSnapshotCapture(const LinkRequest::Snapshot& request, const QString& path);
  void openAssetsLink(const LinkRequest::Assets& request);
  // The path of a new file of that plain name in the exports folder; none (logged) when the
  // name is not plain or the file is there already.
  std::optional<QString> exportPath(const QString& host, const QString& name) const;

  struct SkillContext {
    QUuid token;
    std::optional<QString> tenantCode;
    std::optional<QString> tenantUnionId;
    std::optional<QString> deviceToken;
    std::optional<QString> sessionId;
    QString id;
  };
  SkillContext currentSkillContext() const;
  void applySkillDetail(const SkillContext& context, const std::optional<SceneHallItem>& card);

  Environment env_;
  std::optional<QUuid> latestSkillLinkToken_;
};
