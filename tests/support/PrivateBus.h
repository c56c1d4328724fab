#pragma once

#include <QProcess>
#include <QString>

// A message bus of a test's own (a `dbus-daemon --session` child process), so services that a
// test registers never meet the machine's bus. Stopped with the object.
class PrivateBus {
 public:
  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus();

  // Starts the daemon; empty on success, else why it did not start.
  QString start();
  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};
