#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The web settings page as the settings adapter reaches it: the page host (above the adapter)
// binds it once it shows the settings site. Until then nothing is on screen, so nothing is sent
// and every request counts as stale.
class SettingsPageChannel {
 public:
  using Delivered = std::function<void(bool delivered)>;

  virtual ~SettingsPageChannel() = default;
  // Delivers one message to the page; `delivered` hears, on the main thread, whether the page's
  // receive function took it.
  virtual void send(const QString& type, const QJsonObject& payload, Delivered delivered) = 0;
  // The first answer of a page session reached the page.
  virtual void ready() = 0;
  // The page asked to close the settings.
  virtual void close() = 0;
  // Whether the settings page may act now: shown, signed in, not replaced by the native view.
  virtual bool isVisible() const = 0;
};

class NullSettingsPageChannel final : public SettingsPageChannel {
 public:
  void send(const QString&, const QJsonObject&, Delivered) override {}
  void ready() override {}
  void close() override {}
  bool isVisible() const override { return false; }
};
