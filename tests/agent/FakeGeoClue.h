#pragma once

#include "support/ServedOnBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QTimer>

// The parts of GeoClue2 the locator talks to, for a private bus: the manager hands out one
// client; the client answers Start with a fix, a refusal or nothing, as the test sets.
class FakeGeoClueLocation : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Location")
  Q_PROPERTY(double Latitude MEMBER latitude)
  Q_PROPERTY(double Longitude MEMBER longitude)
  Q_PROPERTY(double Accuracy MEMBER accuracy)
  Q_PROPERTY(double Altitude MEMBER altitude)

 public:
  double latitude = 31.2304;
  double longitude = 121.4737;
  double accuracy = 25;
  double altitude = 4.5;
};

class FakeGeoClueClient : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Client")
  Q_PROPERTY(QString DesktopId MEMBER desktopId)
  Q_PROPERTY(uint RequestedAccuracyLevel MEMBER accuracyLevel)

 public:
  enum class Mode { fix, deny, silent };
  Mode mode = Mode::fix;
  QString desktopId;
  uint accuracyLevel = 0;
  int starts = 0;
  int stops = 0;

 public Q_SLOTS:
  void Start() {
    ++starts;
    if (mode == Mode::deny) {
      sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
    } else if (mode == Mode::fix) {
      QTimer::singleShot(0, this, [this] {
        Q_EMIT LocationUpdated(QDBusObjectPath("/"),
                               QDBusObjectPath("/org/freedesktop/GeoClue2/Location/1"));
      });
    }
  }
  void Stop() { ++stops; }

 Q_SIGNALS:
  void LocationUpdated(const QDBusObjectPath& old, const QDBusObjectPath& current);
};

class FakeGeoClueManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.GeoClue2.Manager")

 public Q_SLOTS:
  QDBusObjectPath GetClient() { return QDBusObjectPath("/org/freedesktop/GeoClue2/Client/1"); }
};

// The three objects, served under GeoClue's name on a connection of their own, which they
// leave with the fake.
struct FakeGeoClue {
  FakeGeoClueManager manager;
  FakeGeoClueClient client;
  FakeGeoClueLocation location;
  ServedOnBus served{QStringLiteral("geoclue")};

  bool serve(const QString& address) {
    return served.serve(address,
                        {{QStringLiteral("/org/freedesktop/GeoClue2/Manager"), &manager},
                         {QStringLiteral("/org/freedesktop/GeoClue2/Client/1"), &client},
                         {QStringLiteral("/org/freedesktop/GeoClue2/Location/1"), &location}},
                        QStringLiteral("org.freedesktop.GeoClue2"));
  }
};
