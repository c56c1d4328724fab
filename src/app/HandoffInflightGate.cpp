#include "app/HandoffInflightGate.h"

#include <algorithm>

QString HandoffInflightGate::key(const QString& sourceSessionId, const QStringList& reportIds) {
  QStringList reports = reportIds;
  reports.removeDuplicates();
  // Unicode order of the texts, as the service's other clients build the same key.
  std::sort(reports.begin(), reports.end(),
            [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
  return sourceSessionId + QLatin1Char('|') + reports.join(QLatin1Char(','));
}
