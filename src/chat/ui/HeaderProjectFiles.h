#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The readable files of a project folder, for the header's counter and its popover. A load
// lists the folder off the main thread and publishes on it; only the newest load publishes.
// Main thread.
class HeaderProjectFiles : public QObject {
  Q_OBJECT

 public:
  // No folder is entered once this many files are listed.
  static constexpr int listingLimit = 2000;

  explicit HeaderProjectFiles(QObject* parent = nullptr);

  VELTO_OBSERVABLE(QStringList, files, setFiles, {})
  VELTO_OBSERVABLE(int, total, setTotal, 0)

 public:
  // Skips a folder that is already loaded unless `force`.
  void load(const QString& folder, bool force);
  const QString& folder() const { return folder_; }

  // Regular, readable files below `folder` as paths relative to it, depth first with names
  // sorted; hidden names skipped, symbolic links not followed. Any thread.
  static QStringList listReadableFiles(const QString& folder);

 private:
  QString folder_;
  quint64 generation_ = 0;
};
