#include "settings/page/SettingsPageHost.h"

#include "settings/web/SettingsBridgeSession.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "web/EmbeddedWebHost.h"

#include <QTimer>

SettingsPageHost::SettingsPageHost(SettingsWebAdapter& adapter, AppState& state)
    : adapter_(&adapter), state_(state) {}

void SettingsPageHost::attach(EmbeddedWebHost& host) {
  if (host_ == &host) return;
  host_ = &host;
  QPointer<SettingsWebAdapter> adapter = adapter_;
  host.setSettingsBridge({
      .take =
          [adapter](const QJsonValue& body) {
            const auto message = SettingsBridgeSession::parseMessage(body);
            if (!message) return false;
            if (adapter) adapter->handleMessage(message->first, message->second);
            return true;
          },
      .reset =
          [adapter] {
            if (adapter) adapter->reset();
          },
      .allowedPage =
          [](const QUrl& page, const QUrl& base) {
            return SettingsBridgeSession::isAllowedPageURL(page, base);
          },
      .pageSession = [adapter] { return adapter ? adapter->session().page() : QString(); },
  });
}

void SettingsPageHost::send(const QString& type, const QJsonObject& payload,
                            Delivered delivered) {
  if (!host_) {
    // Receipts arrive later than the send, as a page's would.
    QTimer::singleShot(0, [delivered = std::move(delivered)] { delivered(false); });
    return;
  }
  host_->sendSettingsMessage(type, payload, std::move(delivered));
}

void SettingsPageHost::ready() {
  if (host_) host_->settingsHandshaken();
}

void SettingsPageHost::close() {
  state_.setShowingPreferences(false);
}

bool SettingsPageHost::isVisible() const {
  if (!host_) return false;
  const EmbeddedWebSite& site = host_->site();
  return site.isOnScreen && site.isOnScreen();
}
