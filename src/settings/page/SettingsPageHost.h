#pragma once

#include "settings/web/SettingsPageChannel.h"

#include <QPointer>

#include <memory>

class AppState;
class EmbeddedWebHost;
class SettingsPageBridge;
class SettingsWebAdapter;

// The settings site's host as the adapter's page: messages go through the host's live-page
// gate, the handshake marks the host ready, and the page's close request closes the settings.
// Until a host is attached (a process without the web engine never has one) nothing is on
// screen and nothing is delivered.
class SettingsPageHost final : public SettingsPageChannel {
 public:
  SettingsPageHost(SettingsWebAdapter& adapter, AppState& state);

  // The settings site's host the messages go out through.
  void attach(EmbeddedWebHost& host);
  // The adapter's side of the settings site, which the wiring binds as the web hosts'
  // `settingsPage` port: message intake, reset, the page address rule and the page session.
  std::shared_ptr<SettingsPageBridge> bridge() const;
  EmbeddedWebHost* host() const { return host_.data(); }

  void send(const QString& type, const QJsonObject& payload, Delivered delivered) override;
  void ready() override;
  void close() override;
  bool isVisible() const override;

 private:
  QPointer<SettingsWebAdapter> adapter_;
  AppState& state_;
  QPointer<EmbeddedWebHost> host_;
};
