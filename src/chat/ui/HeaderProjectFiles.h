#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The files of the session's project folder behind the header's counter. The projects area
// lists folders and shows their files; it stands above the chat views, so the app lends its
// listing and popover through this. Main thread.
class HeaderProjectFiles : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Lists `folder` off the main thread; a folder already loaded is skipped unless `force`.
  virtual void load(const QString& folder, bool force) = 0;
  // The readable files of the folder last loaded.
  virtual qint64 total() const = 0;
  // Shows the folder's files below `anchor` in a popup that deletes itself when it closes
  // (a file chosen or a click outside).
  virtual QWidget* popUp(const QString& folder, QWidget* anchor) = 0;

 signals:
  void totalChanged();
};
