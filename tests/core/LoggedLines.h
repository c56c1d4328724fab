#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace velto::test {

// The lines the shared logger has written so far under `tag`, oldest first, as parsed JSON;
// lines moved aside for an upload in flight are included.
QList<QJsonObject> loggedLines(const QString& tag);

// The messages of those lines.
QStringList loggedMessages(const QString& tag);

// The raw text of the log files, for checks that something never reached them.
QByteArray rawLogText();

}  // namespace velto::test
