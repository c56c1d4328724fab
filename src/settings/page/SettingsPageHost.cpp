#include "settings/page/SettingsPageHost.h"

#include "settings/web/SettingsBridgeSession.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "web/host/EmbeddedWebHost.h"

#include <QTimer>

namespace {

// The page's settings messages go to the adapter, which knows the page session.
class AdapterBridge : public SettingsPageBridge {
 public:
  explicit AdapterBridge(QPointer<SettingsWebAdapter> adapter) : adapter_(std::move(adapter)) {}
  bool take(const QJsonValue& body) override {
    const auto message = SettingsBridgeSession::parseMessage(body);
    if (!message) return false;
    if (adapter_) adapter_->handleMessage(message->first, message->second);
    return true;
  }
  void reset() override {
    if (adapter_) adapter_->reset();
  }
  bool allowedPage(const QUrl& page, const QUrl& base) override {
    return SettingsBridgeSession::isAllowedPageURL(page, base);
  }
  QString pageSession() override { return adapter_ ? adapter_->session().page() : QString(); }

 private:
  QPointer<SettingsWebAdapter> adapter_;
};

}  // namespace

SettingsPageHost::SettingsPageHost(SettingsWebAdapter& adapter, AppState& state)
    : adapter_(&adapter), state_(state) {}

void SettingsPageHost::attach(EmbeddedWebHost& host) {
  if (host_ == &host) return;
  host_ = &host;
}

std::shared_ptr<SettingsPageBridge> SettingsPageHost::bridge() const {
  return std::make_shared<AdapterBridge>(adapter_);
}

void SettingsPageHost::send(const QString& type, const QJsonObject& payload, Delivered delivered) {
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
