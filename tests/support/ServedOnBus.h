#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

#include <utility>

// Objects a test serves under one name on a message bus, over a connection of their own. The
// objects are taken off that connection before it is dropped: a call that arrives while a
// connection is dropped is otherwise taken in on a connection Qt deletes all the same, and the
// refusal Qt sends for it when the object goes then uses the freed connection. Declared after
// the objects it serves, so that it goes before them.
class ServedOnBus {
 public:
  struct Object {
    QString path;
    QObject* object;
  };

  explicit ServedOnBus(QString connectionName) : connectionName_(std::move(connectionName)) {}
  ServedOnBus(const ServedOnBus&) = delete;
  ServedOnBus& operator=(const ServedOnBus&) = delete;

  ~ServedOnBus() {
    if (!connected_) return;
    QDBusConnection bus(connectionName_);
    for (const Object& served : objects_) bus.unregisterObject(served.path);
    QDBusConnection::disconnectFromBus(connectionName_);
  }

  // Connects to the bus at `address`, serves the objects' slots, signals and properties and
  // takes the name `service`; false when the bus refuses an object or the name.
  bool serve(const QString& address, QList<Object> objects, QString service) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    connected_ = true;
    objects_ = std::move(objects);
    service_ = std::move(service);
    for (const Object& served : objects_) {
      if (!bus.registerObject(served.path, served.object,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties))
        return false;
    }
    return bus.registerService(service_);
  }

  // Gives up the name, as a server that stopped; the objects stay until this goes.
  bool leave() { return QDBusConnection(connectionName_).unregisterService(service_); }

 private:
  QString connectionName_;
  QList<Object> objects_;
  QString service_;
  bool connected_ = false;
};
