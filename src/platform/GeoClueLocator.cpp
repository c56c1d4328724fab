#include "platform/GeoClueLocator.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>
#include <QVariantMap>

namespace {

GeoClueLocator::Outcome failed(const QString& error) {
  GeoClueLocator::Outcome outcome;
  outcome.error = error;
  return outcome;
}

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// GeoClue's GCLUE_ACCURACY_LEVEL_EXACT.
constexpr uint kExactAccuracy = 8;

GeoClueLocator::Outcome failureOf(const QDBusError& error) {
  GeoClueLocator::Outcome outcome;
  if (error.type() == QDBusError::AccessDenied) {
    outcome.denied = true;
  } else if (error.type() == QDBusError::ServiceUnknown ||

             error.type() == QDBusError::Disconnected) {
    outcome.error = QStringLiteral("location service unavailable (GeoClue is not running)");
  } else {
    outcome.error = error.message().isEmpty() ? error.name() : error.message();
  }
  return outcome;
}

}  // namespace

GeoClueLocator::GeoClueLocator(QString desktopId, QObject* parent)
    : GeoClueLocator(QDBusConnection::systemBus(), std::move(desktopId), parent) {}

GeoClueLocator::GeoClueLocator(const QDBusConnection& bus, QString desktopId, QObject* parent)
    : QObject(parent), bus_(bus), desktopId_(std::move(desktopId)) {}

void GeoClueLocator::locate(Completion done, int limitMs) {
  if (done_) finish(failed(QStringLiteral("replaced by a newer request")));
  stopClient();
  done_ = std::move(done);
  const quint64 generation = ++generation_;
  if (!bus_.isConnected()) {
    finish(failed(QStringLiteral("location service unavailable (no system bus)")));
    return;
  }
  // A service that never answers still ends the request, and the client is stopped.
  QTimer::singleShot(limitMs, this, [this, generation] {
    if (generation != generation_ || !done_) return;
    done_ = nullptr;
    stopClient();
  });
  call<QDBusPendingReply<QDBusObjectPath>>(
      QDBusMessage::createMethodCall(service, managerPath, managerInterface, "GetClient"),
      generation, [this, generation](const QDBusPendingReply<QDBusObjectPath>& reply) {
        clientPath_ = reply.value().path();
        bus_.connect(service, clientPath_, clientInterface, QStringLiteral("LocationUpdated"), this,
                     SLOT(onLocationUpdated(QDBusObjectPath, QDBusObjectPath)));
        // Messages of one connection arrive in order: both properties are set before Start.
        const auto set = [this](const QString& name, const QVariant& value) {
          QDBusMessage message =
              QDBusMessage::createMethodCall(service, clientPath_, kProperties, "Set");
          message << clientInterface << name << QVariant::fromValue(QDBusVariant(value));
          bus_.asyncCall(message);
        };
        set(QStringLiteral("DesktopId"), desktopId_);
        set(QStringLiteral("RequestedAccuracyLevel"), kExactAccuracy);
        call<QDBusPendingReply<>>(
            QDBusMessage::createMethodCall(service, clientPath_, clientInterface, "Start"),
            generation, [](const QDBusPendingReply<>&) {});
      });
}

void GeoClueLocator::onLocationUpdated(const QDBusObjectPath&, const QDBusObjectPath& current) {
  if (!done_) return;
  QDBusMessage getAll =
      QDBusMessage::createMethodCall(service, current.path(), kProperties, "GetAll");
  getAll << locationInterface;
  call<QDBusPendingReply<QVariantMap>>(
      getAll, generation_, [this](const QDBusPendingReply<QVariantMap>& reply) {
        const QVariantMap values = reply.value();
        Fix fix;
        bool ok = true;
        const auto read = [&](const char* name, double& into) {
          bool converted = false;
          into = values.value(QLatin1String(name)).toDouble(&converted);
          ok = ok && converted;
        };
        read("Latitude", fix.latitude);
        read("Longitude", fix.longitude);
        read("Accuracy", fix.accuracy);
        read("Altitude", fix.altitude);
        if (!ok) {
          finish(failed(QStringLiteral("incomplete location from GeoClue")));
          return;
        }
        GeoClueLocator::Outcome found;
        found.fix = fix;
        finish(found);
      });
}

template <typename Reply, typename Answered>
void GeoClueLocator::call(const QDBusMessage& message, quint64 generation, Answered answered) {
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, generation, answered = std::move(answered)](QDBusPendingCallWatcher* pending) {
            pending->deleteLater();
            if (generation != generation_ || !done_) return;
            const Reply reply = *pending;
            if (reply.isError()) {
              finish(failureOf(reply.error()));
              return;
            }
            answered(reply);
          });
}

void GeoClueLocator::cancel() {
  done_ = nullptr;
  ++generation_;
  stopClient();
}

void GeoClueLocator::finish(const Outcome& outcome) {
  Completion done = std::move(done_);
  done_ = nullptr;
  stopClient();
  if (done) done(outcome);
}

void GeoClueLocator::stopClient() {
  if (clientPath_.isEmpty()) return;
  bus_.disconnect(service, clientPath_, clientInterface, QStringLiteral("LocationUpdated"), this,
                  SLOT(onLocationUpdated(QDBusObjectPath, QDBusObjectPath)));
  bus_.asyncCall(QDBusMessage::createMethodCall(service, clientPath_, clientInterface, "Stop"));
  clientPath_.clear();
}
