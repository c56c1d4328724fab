#include "diagnostics/UpdateVersions.h"

#include <QStringList>

#include <limits>

QList<qint64> versionComponents(const QString& version) {
  QString text = version;
  while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t')) text.remove(0, 1);
  while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t')) text.chop(1);
  if (text.startsWith(u'v') || text.startsWith(u'V')) text.remove(0, 1);
  QList<qint64> components;
  for (const QString& piece : text.split(u'.', Qt::SkipEmptyParts)) {
    qsizetype end = 0;
    while (end < piece.size() && piece.at(end).isDigit()) ++end;
    qint64 value = 0;
    bool usable = end > 0;
    for (qsizetype i = 0; i < end && usable; ++i) {
      const char16_t c = piece.at(i).unicode();
      // Digits of other scripts count as a run but not as a number.
      if (c < u'0' || c > u'9') usable = false;
      else if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10) usable = false;
      else value = value * 10 + (c - u'0');
    }
    components.append(usable ? value : 0);
  }
  return components;
}

int compareVersions(const QString& a, const QString& b) {
  const QList<qint64> left = versionComponents(a);
  const QList<qint64> right = versionComponents(b);
  for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
    const qint64 l = i < left.size() ? left[i] : 0;
    const qint64 r = i < right.size() ? right[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}
