#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

// The lines a test writes to a helper program's stdin, one signal each; `closed` when the
// test ends its side (or goes away), so a helper never outlives its test.
class StdinLines : public QObject {
  Q_OBJECT

 public:
  explicit StdinLines(QObject* parent = nullptr);

 Q_SIGNALS:
  void line(const QByteArray& line);
  void closed();

 private:
  void readAvailable();

  QSocketNotifier notifier_;
  QByteArray pending_;
};
