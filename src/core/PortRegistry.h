#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What one port or notice reports to the start-up check: its name ("owner.question" or
// "owner.signal"), the owner it belongs to (the name's part before the first dot) and whether
// the app bound it (for a notice: whether anything listens).
struct PortState {
  QString name;
  bool bound = false;
  QString owner;
};

// Every port and notice alive in the process: each enters when it is built and leaves when it
// is destroyed, so the start-up check sees those of services nobody listed. Any thread.
class PortRegistry {
 public:
  // The registry's part of a port or a notice.
  class Entry {
   public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const char* portName() const { return name_.constData(); }
    virtual bool isBound() const = 0;
    PortState state() const;

   protected:
    explicit Entry(QByteArray name);
    ~Entry();

   private:
    const QByteArray name_;
  };

  // The live ports and notices in the order they were built.
  static QList<PortState> live();
};
