#pragma once

#include <QList>
#include <QString>

// Version texts as the update service and the menus compare them: "v1.2" equals "1.2.0",
// "1.10" is above "1.9", "1.2-beta" reads as 1.2 and "beta" as 0.
QList<qint64> versionComponents(const QString& version);
// -1, 0 or 1 as `a` is below, equal to or above `b`; a missing part counts as 0.
int compareVersions(const QString& a, const QString& b);
