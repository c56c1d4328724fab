#pragma once

#include "platform/SystemAppearance.h"

#include <optional>

class QDBusConnection;
class QDBusVariant;
class QVariant;

// The appearance settings of the freedesktop portal (org.freedesktop.portal.Settings):
// "color-scheme" and "reduced-motion" of "org.freedesktop.appearance" and the window manager's
// "button-layout", read once and then followed through SettingChanged. Without a session bus or
// a portal it stays light with full motion and no button layout.
class PortalSystemAppearance : public SystemAppearance {
  Q_OBJECT

 public:
  // On the session bus.
  explicit PortalSystemAppearance(QObject* parent = nullptr);
  PortalSystemAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

  bool prefersDark() const override { return prefersDark_; }
  bool reduceMotion() const override { return reduceMotion_; }
  QString windowButtonLayout() const override { return buttonLayout_; }

  // "color-scheme": 1 asks for dark; 0 (no preference), 2 (light) and unknown values do not.
  static std::optional<bool> prefersDarkFromValue(const QVariant& value);
  // "reduced-motion": 1 asks for reduced motion; 0 and unknown values do not.
  static std::optional<bool> reduceMotionFromValue(const QVariant& value);

 private Q_SLOTS:
  void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  void read(const QDBusConnection& bus, const QString& nameSpace, const QString& key);
  void apply(const QString& nameSpace, const QString& key, const QVariant& value);

  bool prefersDark_ = false;
  bool reduceMotion_ = false;
  QString buttonLayout_;
};
