#pragma once

#include <QObject>

// The system's wake from sleep (logind's PrepareForSleep(false)) and the network's return
// (QNetworkInformation), as signals for the folder sync. Either source may be missing; then its
// signal never comes. Main thread.
class PersonaWakeSources : public QObject {
  Q_OBJECT

 public:
  explicit PersonaWakeSources(QObject* parent = nullptr);
  // Listens on the system bus and the network backend; false for each that is not there.
  void start();

 signals:
  void woke();
  void reachabilityChanged(bool reachable);

 private slots:
  void prepareForSleep(bool sleeping);
};
