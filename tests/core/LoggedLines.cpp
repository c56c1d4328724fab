#include "LoggedLines.h"

#include "core/AppLogger.h"

#include <QJsonDocument>

namespace velto::test {

// Read under the logger's lock, so that an upload cycle moving app.log cannot hide a line.
QByteArray rawLogText() {
  return AppLogger::shared().undeliveredLines();
}

QList<QJsonObject> loggedLines(const QString& tag) {
  QList<QJsonObject> lines;
  for (const QByteArray& line : rawLogText().split('\n')) {
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (object.value(QStringLiteral("tag")).toString() == tag) lines.append(object);
  }
  return lines;
}

QStringList loggedMessages(const QString& tag) {
  QStringList messages;
  for (const QJsonObject& line : loggedLines(tag))
    messages.append(line.value(QStringLiteral("message")).toString());
  return messages;
}

}  // namespace velto::test
