#pragma once

#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's viewer of local files (QDesktopServices' "file" handler): it
// only records the names of the files the app hands it.
class DesktopViewer : public QObject {
  Q_OBJECT
 public:
  QStringList shown;
 public Q_SLOTS:
  void show(const QUrl& url) { shown << QFileInfo(url.toLocalFile()).fileName(); }
};
