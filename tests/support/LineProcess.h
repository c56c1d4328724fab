#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <optional>

// A helper program run as a child of the test and spoken to in lines: commands on its stdin,
// answers read from its stdout. The child is killed with the test process.
class LineProcess {
 public:
  LineProcess() = default;
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;
  ~LineProcess();

  bool start(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment);
  void send(const QString& line);
  // Sends `line` and returns the next answer that starts with `prefix`.
  std::optional<QString> ask(const QString& line, const QString& prefix);
  // The first line not taken yet that starts with `prefix`, waiting at most `timeout` for it.
  // Lines of other prefixes stay for later calls.
  std::optional<QString> next(const QString& prefix,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Every line the child wrote so far.
  QStringList lines();
  // Closes stdin and waits for the child to end; returns whether it ended normally.
  bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  void readLines();

  QProcess process_;
  QByteArray partial_;
  QStringList lines_;
  QList<bool> taken_;
};
