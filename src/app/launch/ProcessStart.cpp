#include "app/launch/ProcessStart.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>
#include <ctime>

namespace ProcessStart {

std::optional<long long> elapsedMSecs() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  // The command name in parentheses may hold spaces; the fields count from its end.
  const qsizetype nameEnd = line.lastIndexOf(')');
  if (nameEnd < 0) return std::nullopt;
  const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
  // Field 22 of the line (starttime) is the 20th after the name.
  constexpr int startTimeAfterName = 19;
  if (fields.size() <= startTimeAfterName) return std::nullopt;
  bool ok = false;
  const long long startTicks = fields.at(startTimeAfterName).toLongLong(&ok);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec sinceBoot{};
  if (!ok || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
    return std::nullopt;
  const long long nowMSecs = sinceBoot.tv_sec * 1000LL + sinceBoot.tv_nsec / 1'000'000;
  return nowMSecs - startTicks * 1000LL / ticksPerSecond;
}

}  // namespace ProcessStart
