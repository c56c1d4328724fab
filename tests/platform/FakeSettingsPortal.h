#pragma once

#include <QDBusVariant>
#include <QHash>
#include <QObject>

// The freedesktop settings portal's appearance keys, served on a test bus. Read answers in the
// old portals' form, the value inside two variants.
class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  using QObject::QObject;

  void setValue(const QString& key, uint value) { values_.insert(key, value); }
  // Changes a value and announces it as the portal does.
  void change(const QString& key, uint value) {
    values_.insert(key, value);
    Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), key,
                          QDBusVariant(QVariant::fromValue(value)));
  }

 public Q_SLOTS:
  QDBusVariant Read(const QString& nameSpace, const QString& key) {
    if (nameSpace != QStringLiteral("org.freedesktop.appearance") || !values_.contains(key))
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(0u))));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(values_.value(key)))));
  }

 Q_SIGNALS:
  void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

 private:
  QHash<QString, uint> values_;
};
