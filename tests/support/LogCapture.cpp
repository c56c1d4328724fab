#include "support/LogCapture.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QFile>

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

}  // namespace

LogCapture::LogCapture(QString tag) : tag_(std::move(tag)) {
  const QList<QByteArray> all = allLines();
  linesBefore_ = all.size();
  if (!all.isEmpty()) lastBefore_ = all.last();
}

QList<LogCapture::Line> LogCapture::lines() const {
  QList<Line> captured;
  const QList<QByteArray> all = allLines();
  // Past its size limit the logger keeps only the newer half of its file; the capture then goes
  // on after the last line it saw (each line has its second and context, so it is found once).
  qsizetype from = linesBefore_;
  if (from > 0 && (from > all.size() || all.at(from - 1) != lastBefore_))
    from = all.indexOf(lastBefore_) + 1;
  for (qsizetype i = from; i < all.size(); ++i) {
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
