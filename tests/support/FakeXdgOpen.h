#pragma once

#include <QString>
#include <QStringList>

// A stand-in for xdg-open, first on PATH while it lives: a real program (a shell script in the
// test's HOME) that notes each path it is asked to open and ends with the code the test sets.
// Made `missing`, PATH holds no xdg-open at all. PATH is given back when it goes.
class FakeXdgOpen {
 public:
  enum class Kind { answering, missing };

  explicit FakeXdgOpen(Kind kind = Kind::answering, int exitCode = 0);
  ~FakeXdgOpen();
  FakeXdgOpen(const FakeXdgOpen&) = delete;
  FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

  // The code the next runs end with.
  void setExitCode(int code);
  // The paths asked for so far, in order.
  QStringList opened() const;
  // Waits until `runs` runs have ended and Qt has reaped each (and so has heard how it ended),
  // then lets what that queued run; returns whether they did.
  bool awaitEnded(int runs) const;

 private:
  QString folder_;
  QByteArray path_;
  Kind kind_;
};
