#pragma once

// Qt's own warnings (and worse) while the capture lives, such as a network reply's complaint
// that it failed twice; debug and info lines pass through as before. One capture at a time.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QtWarnings {
 public:
  QtWarnings() : previous_(qInstallMessageHandler(&QtWarnings::keep)) { seen().clear(); }
  ~QtWarnings() { qInstallMessageHandler(previous_); }
  QtWarnings(const QtWarnings&) = delete;
  QtWarnings& operator=(const QtWarnings&) = delete;

  QStringList messages() const { return seen(); }
  QString text() const { return seen().join(u'\n'); }

 private:
  static QStringList& seen() {
    static QStringList lines;
    return lines;
  }
  static void keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) seen().append(text);
  }

  QtMessageHandler previous_;
};
