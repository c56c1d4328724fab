#pragma once

#include "core/ObservableField.h"
#include "core/Port.h"
#include "workspace/personas/PersonaDelegateFrames.h"
#include "workspace/personas/PersonaNoticeNeighbours.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <chrono>
#include <optional>

class AppState;
class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;

// The persona's push frames turned into desktop notifications, the count of drafts waiting for
// the user (the launcher badge and the sidebar's), and every route into the persona page.
// Main thread only; badge answers of a request started before a tenant switch are dropped.
class PersonaDelegateService : public QObject {
  Q_OBJECT

 public:
  using NoticesPort = Port<PersonaNotices, NullPersonaNotices>;
  using WindowPort = Port<PersonaMainWindow, NullPersonaMainWindow>;
  using LauncherPort = Port<PersonaLauncherBadge, NullPersonaLauncherBadge>;

  PersonaDelegateService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                         const ConfigManager& config, AppState& state, QObject* parent = nullptr);

  VELTO_OBSERVABLE(std::optional<qint64>, badgeTotal, setBadgeTotal, std::nullopt)

 public:
  NoticesPort& notices() { return notices_; }
  WindowPort& window() { return window_; }
  LauncherPort& launcher() { return launcher_; }
  QList<PortState> ports() const;

  int generation() const { return generation_; }
  void setGeneration(int generation) { generation_ = generation; }
  const QSet<QString>& noticedDrafts() const { return noticedDrafts_; }

  // A push frame whose type begins with "persona_".
  void handleFrame(const QJsonObject& frame);
  // GET the pending-draft count for `generation`; applied only while it is still current.
  void refreshBadge(int generation);
  // badgeTotal on the launcher and the tray, or no badge when absent or 0.
  void applyDockBadge();
  // Follows the application's activation from now on; once.
  void startObservingActivation();
  void handleActivation(const QDateTime& now = QDateTime::currentDateTimeUtc());

  void openPersonaPage(const QString& route);
  // `fromDeepLink`: a velto:// link, else a notification click.
  void openMatter(const QString& matterId, bool fromDeepLink);

  // How long the badge answer may take without progress.
  static constexpr std::chrono::milliseconds badgeTimeout{20'000};

  static std::optional<QString> routeForTab(const std::optional<QString>& tab);
  static QString matterRoute(const QString& matterId);
  static QString assistantTasksRoute(const std::optional<QString>& taskId);
  // {"kind"} with "matterId" and "draftId" for the frame types the page hears of; none otherwise.
  static std::optional<QJsonObject> changedPayload(const QJsonObject& frame);

 Q_SIGNALS:
  // Something the persona page shows changed: "kind" ("draft", "send_result", "resume") and
  // "matterId"/"draftId" when known. The page hears it as "persona.changed".
  void personaChanged(const QJsonObject& payload);

 private:
  void handleTabNotice(const PersonaTabNoticeFrame& notice);
  void postDraft(const PersonaDraftFrame& draft);
  void refreshBadgeLater();

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  const ConfigManager& config_;
  AppState& state_;
  NoticesPort notices_{"personas.notices"};
  WindowPort window_{"personas.window"};
  LauncherPort launcher_{"personas.launcher"};
  QSet<QString> noticedDrafts_;
  int generation_ = 0;
  PersonaResumeGate resumeGate_;
  bool observingActivation_ = false;
};
