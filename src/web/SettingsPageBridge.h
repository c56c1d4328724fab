#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>

// The settings site's bridge, which the settings area (above the web host) hands to the host of
// that site.
class SettingsPageBridge {
 public:
  virtual ~SettingsPageBridge() = default;
  // Takes the body of a message from the live settings page; false when it is no settings
  // message (it is then one of the host's own).
  virtual bool take(const QJsonValue& body) = 0;
  // The bridge starts over: no page session, nothing cached.
  virtual void reset() = 0;
  // Whether an address is the settings page on the site's base.
  virtual bool allowedPage(const QUrl& page, const QUrl& base) = 0;
  // The page session the bridge talks to now; a message for another one is not delivered.
  virtual QString pageSession() = 0;
};

// No settings area: no message is a settings message, no page is the settings page, and there
// is no page session.
class NoSettingsPageBridge : public SettingsPageBridge {
 public:
  bool take(const QJsonValue&) override { return false; }
  void reset() override {}
  bool allowedPage(const QUrl&, const QUrl&) override { return false; }
  QString pageSession() override { return {}; }
};
