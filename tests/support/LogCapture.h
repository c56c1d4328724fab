#pragma once

// Reading back in a test what the app logged: the lines since a point, by tag, and the raw
// text for checks that a secret never reached the log.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The lines that the shared logger writes from the moment the capture is made, read back from
// the log folder of the temporary HOME; with a tag, only the lines of that tag. Reading goes
// under the logger's lock and takes in the lines moved aside for an upload, so a running upload
// cycle never hides a line; nor does the logger's cut of its file to the newer half. Assigning
// a new capture starts the count again.
class LogCapture {
 public:
  // One line as the logger wrote it.
  struct Line {
    QString level;
    QString tag;
    QString message;
    // The whole line, the diagnostic context and extra fields included.
    QJsonObject json;
  };

  explicit LogCapture(QString tag = {});

  QList<Line> lines() const;
  QStringList messages() const;
  // "tag: message" of each line, for checks across tags.
  QStringList taggedMessages() const;

  // The raw text of every log file, for checks that something never reached any of them.
  static QByteArray rawText();

  // The messages of `tag` in the log folder of another process's HOME (`logFolder`), in the
  // order written: the lines moved aside for an upload first, then app.log.
  static QStringList messagesInFolder(const QString& logFolder, const QString& tag);

 private:
  QString tag_;
  QList<QByteArray> before_;  // the lines written before the capture
};
