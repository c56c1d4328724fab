#pragma once

#include "support/ServedOnBus.h"

#include <QDBusVariant>
#include <QHash>
#include <QObject>

// The freedesktop settings portal's appearance keys and the window manager's button layout,
// served on a test bus. Read answers in the old portals' form, the value inside two variants.
// It serves over a connection of its own and leaves the bus with the object.
class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  using QObject::QObject;

  // Serves the portal on the bus at `address`; false when the bus refuses the object or the name.
  bool serve(const QString& address) {
    return served_.serve(address, {{QStringLiteral("/org/freedesktop/portal/desktop"), this}},
                         QStringLiteral("org.freedesktop.portal.Desktop"));
  }

  void setValue(const QString& key, uint value) { values_.insert(key, value); }
  void setButtonLayout(const QString& layout) { buttonLayout_ = layout; }
  void changeButtonLayout(const QString& layout) {
    buttonLayout_ = layout;
    Q_EMIT SettingChanged(QString::fromLatin1(kWindowManager), QStringLiteral("button-layout"),
                          QDBusVariant(QVariant::fromValue(layout)));
  }
  // Changes a value and announces it as the portal does.
  void change(const QString& key, uint value) {
    values_.insert(key, value);
    Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), key,
                          QDBusVariant(QVariant::fromValue(value)));
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    if (nameSpace == QLatin1String(kWindowManager) && key == QStringLiteral("button-layout") &&
        !buttonLayout_.isNull())
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(buttonLayout_))));
    if (nameSpace != QStringLiteral("org.freedesktop.appearance") || !values_.contains(key))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(0u))));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(values_.value(key)))));
  }

 Q_SIGNALS:
  void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  static constexpr const char* kWindowManager = "org.gnome.desktop.wm.preferences";
  QHash<QString, uint> values_;
  QString buttonLayout_;
  ServedOnBus served_{QStringLiteral("portal")};
};
