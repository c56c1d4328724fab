#include "web/host/EmbeddedWebHosts.h"

#include "core/AppLogger.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "web/WebOrigin.h"
#include "web/WebOriginStorage.h"
#include "web/WebProfile.h"
#include "web/host/EmbeddedWebNeighbours.h"
#include "web/host/WebPageRequests.h"

#include <QGuiApplication>
#include <QTimer>

EmbeddedWebHosts::EmbeddedWebHosts(EmbeddedWebEnvironment environment, Bases bases, QObject* parent)
    : QObject(parent), env_(std::move(environment)), bases_(std::move(bases)) {
  if (!env_.neighbours) env_.neighbours = std::make_shared<EmbeddedWebNeighbours>();
}

EmbeddedWebHost& EmbeddedWebHosts::make(std::unique_ptr<EmbeddedWebHost>& slot, SiteOf site,
                                        const EmbeddedWebSite::BaseURL& base,
                                        bool (EmbeddedWebScreens::*onScreen)()) {
  if (!slot) {
    slot = std::make_unique<EmbeddedWebHost>(
        site(base, [neighbours = env_.neighbours,
                    onScreen] { return ((*neighbours->screens).*onScreen)(); }),
        env_);
  }
  return *slot;
}

EmbeddedWebHost& EmbeddedWebHosts::design() {
  return make(design_, EmbeddedWebSite::design, bases_.design, &EmbeddedWebScreens::designOnScreen);
}

EmbeddedWebHost& EmbeddedWebHosts::projects() {
  return make(projects_, EmbeddedWebSite::projects, bases_.projects,
              &EmbeddedWebScreens::projectsOnScreen);
}

EmbeddedWebHost& EmbeddedWebHosts::library() {
  return make(library_, EmbeddedWebSite::library, bases_.library,
              &EmbeddedWebScreens::libraryOnScreen);
}

EmbeddedWebHost& EmbeddedWebHosts::settings() {
  return make(settings_, EmbeddedWebSite::settings, bases_.library,
              &EmbeddedWebScreens::settingsOnScreen);
}

void EmbeddedWebHosts::registerHost(EmbeddedWebHost* host) {
  registry_.append(host);
  connect(host, &EmbeddedWebHost::documentChatClosed, this,
          [this, host] { registry_.removeAll(host); });
}

EmbeddedWebHost* EmbeddedWebHosts::makeDocumentChat(EmbeddedWebSite::BaseURL base) {
  auto* host = new EmbeddedWebHost(
      EmbeddedWebSite::documentChat(
          std::move(base),
          [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }),
      env_);
  registerHost(host);
  return host;
}

QList<EmbeddedWebHost*> EmbeddedWebHosts::allHosts() {
  QList<EmbeddedWebHost*> hosts{&design(), &projects(), &library(), &settings()};
  registry_.removeAll(nullptr);
  for (const QPointer<EmbeddedWebHost>& host : registry_) hosts << host.data();
  return hosts;
}

// What a page left with the app belongs to the identity that is going; it is cleared before the
// page hears of the change, so that nothing of it reaches the next one. The settings page's
// handshake, too: its flags said "ready" for the identity that left.
void EmbeddedWebHosts::pushTenantChanged(const QString& tenantCode) {
  for (EmbeddedWebHost* host : allHosts()) {
    host->resetSettingsBridge();
    WebPageRequests::resetPageState(*host);
    host->pushIdentityChange(QStringLiteral("tenant.changed"),
                             QJsonObject{{QStringLiteral("tenantCode"), tenantCode},
                                         {QStringLiteral("tenantId"), QString()}});
  }
}

void EmbeddedWebHosts::pushAuthRevoke() {
  QStringList origins;
  for (EmbeddedWebHost* host : allHosts()) {
    host->resetSettingsBridge();
    WebPageRequests::resetPageState(*host);
    host->pushIdentityChange(QStringLiteral("auth.revoke"), {});
    const std::optional<QUrl> base = host->site().base ? host->site().base() : std::nullopt;
    const QString origin = base ? webOrigin(*base) : QString();
    if (!origin.isEmpty() && !origins.contains(origin)) origins.append(origin);
  }
  // The identity script left the device token in the sites' page storage; it goes with the
  // account: from the open pages, then from the storage files, which are marked to go again at
  // the next start should the app end first.
  if (WebProfile::unavailableReason()) return;
  QWebEngineProfile* profile = env_.profile ? env_.profile() : nullptr;
  WebOriginStorage::wipeAtNextStart(WebProfile::storageRoot());
  WebOriginStorage::clear(profile, origins, this, [root = WebProfile::storageRoot()](int) {
    WebOriginStorage::wipeNow(root);
  });
}

bool EmbeddedWebHosts::prewarmEnabled(const SettingsStore& settings) {
  const QVariant value = settings.value(QStringLiteral("embed_prewarm"));
  return !(value.typeId() == QMetaType::Bool && !value.toBool());
}

void EmbeddedWebHosts::runPrewarm(const SettingsStore& settings, const AppState& state) {
  const QString tag = QStringLiteral("EmbedPrewarm");
  if (!prewarmEnabled(settings)) {
    AppLogger::shared().log(tag, QStringLiteral("预热已关（embed_prewarm=false）"));
    return;
  }
  const AppState* observed = &state;
  QTimer::singleShot(kPrewarmDelayMs, this, [this, observed, tag] {
    if (!observed->isAuthenticated()) {
      AppLogger::shared().log(tag, QStringLiteral("未登录，跳过预热"));
      return;
    }
    const FeatureConfig& config = observed->featureConfig();
    QStringList noted;
    if (FeatureConfigService::isEnabled(FeatureKey::tabSelfPersona, config) ||
        FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, config)) {
      const QString path = observed->selfPersonaWebPath();
      projects().prewarm(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
      noted << QStringLiteral("projects");
    }
    if (FeatureConfigService::isEnabled(FeatureKey::tabDesign, config)) {
      design().prewarm(std::nullopt);
      noted << QStringLiteral("design");
    }
    AppLogger::shared().log(
        tag, QStringLiteral("预热 ") + (noted.isEmpty() ? QStringLiteral("无（门控都关着）")
                                                        : noted.join(QLatin1Char(','))));
  });
}
