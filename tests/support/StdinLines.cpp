#include "support/StdinLines.h"

#include <unistd.h>

#include <cerrno>

StdinLines::StdinLines(QObject* parent)
    : QObject(parent), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &StdinLines::readAvailable);
}

void StdinLines::readAvailable() {
  char buffer[4096];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return;
  if (n <= 0) {
    notifier_.setEnabled(false);
    Q_EMIT closed();
    return;
  }
  pending_.append(buffer, n);
  qsizetype end = 0;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QByteArray whole = pending_.left(end).trimmed();
    pending_.remove(0, end + 1);
    if (!whole.isEmpty()) Q_EMIT line(whole);
  }
}
