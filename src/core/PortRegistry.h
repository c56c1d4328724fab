#pragma once

#include <QList>
#include <QString>

// What one port reports to the start-up check: its name ("owner.question"), the owner it
// belongs to (the name's part before the first dot) and whether the app bound it.
struct PortState {
  QString name;
  bool bound = false;
  QString owner;
};

// Every port alive in the process: each enters when it is built and leaves when it is
// destroyed, so the start-up check sees the ports of services nobody listed. Any thread.
class PortRegistry {
 public:
  // The registry's part of a port.
  class Entry {
   public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const char* portName() const { return name_; }
    virtual bool isBound() const = 0;
    PortState state() const;

   protected:
    explicit Entry(const char* name);
    ~Entry();

   private:
    const char* name_;
  };

  // The live ports in the order they were built.
  static QList<PortState> live();
};
