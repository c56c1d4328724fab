#pragma once

#include <QJsonObject>

// The answer to the page's quality check. There is no local check yet, so the report is fixed
// and says so; it has the keys a real check would fill, so the page reads it the same way.
QJsonObject makeLocalQualityReport();
