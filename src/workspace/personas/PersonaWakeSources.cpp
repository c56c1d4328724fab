#include "workspace/personas/PersonaWakeSources.h"

#include <QDBusConnection>
#include <QNetworkInformation>

PersonaWakeSources::PersonaWakeSources(QObject* parent) : QObject(parent) {}

void PersonaWakeSources::start() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                this, SLOT(prepareForSleep(bool)));
  }
  if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    QNetworkInformation* network = QNetworkInformation::instance();
    const auto report = [this](QNetworkInformation::Reachability reachability) {
      emit reachabilityChanged(reachability == QNetworkInformation::Reachability::Online);
    };
    connect(network, &QNetworkInformation::reachabilityChanged, this, report);
    report(network->reachability());
  }
}

void PersonaWakeSources::prepareForSleep(bool sleeping) {
  if (!sleeping) emit woke();
}
