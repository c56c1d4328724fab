#include "support/LogCapture.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

LogCapture::Line lineOf(const QByteArray& bytes) {
  const QJsonObject json = JsonRead::parseObject(bytes).value_or(QJsonObject());
  return {JsonRead::stringOr(json, QStringLiteral("level")),
          JsonRead::stringOr(json, QStringLiteral("tag")),
          JsonRead::stringOr(json, QStringLiteral("message")), json};
}

// Every line the shared logger wrote, oldest first: in a test process it has no upload
// environment, so no line is delivered and taken away.
QList<QByteArray> allLines() {
  QList<QByteArray> lines = AppLogger::shared().undeliveredLines().split('\n');
  lines.removeAll(QByteArray());
  return lines;
}

// How many of the lines `before` the capture still open the log: all of them until the logger
// cuts its file to the newer half, then the newest of them, or none after further cuts. The
// kept part is matched whole, not by its last line: within one second the logger writes the
// same line word for word (a setup's line in every test of a program).
qsizetype keptBefore(const QList<QByteArray>& before, const QList<QByteArray>& all) {
  for (qsizetype kept = std::min(before.size(), all.size()); kept > 0; --kept) {
    if (all.at(kept - 1) == before.last() &&
        std::equal(all.cbegin(), all.cbegin() + kept, before.cend() - kept))
      return kept;
  }
  return 0;
}

}  // namespace

LogCapture::LogCapture(QString tag) : tag_(std::move(tag)), before_(allLines()) {}

QList<LogCapture::Line> LogCapture::lines() const {
  QList<Line> captured;
  const QList<QByteArray> all = allLines();
  for (qsizetype i = keptBefore(before_, all); i < all.size(); ++i) {
    Line line = lineOf(all[i]);
    if (tag_.isEmpty() || line.tag == tag_) captured.append(std::move(line));
  }
  return captured;
}

QStringList LogCapture::messages() const {
  QStringList messages;
  for (const Line& line : lines()) messages.append(line.message);
  return messages;
}

QStringList LogCapture::taggedMessages() const {
  QStringList tagged;
  for (const Line& line : lines()) tagged.append(line.tag + QStringLiteral(": ") + line.message);
  return tagged;
}

QByteArray LogCapture::rawText() {
  QFile viewer(AppLogger::shared().viewerFile());
  return AppLogger::shared().undeliveredLines() +
         (viewer.open(QIODevice::ReadOnly) ? viewer.readAll() : QByteArray());
}

QStringList LogCapture::messagesInFolder(const QString& logFolder, const QString& tag) {
  QStringList messages;
  for (const char* name : {"uploading.log", "app.log"}) {
    QFile file(logFolder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& bytes : file.readAll().split('\n')) {
      const Line line = lineOf(bytes);
      if (line.tag == tag) messages.append(line.message);
    }
  }
  return messages;
}
