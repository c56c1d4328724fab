#pragma once

#include <QObject>
#include <QString>

// The app-wide notice that a project folder's criteria changed: posted from the extraction's
// own thread with the folder text as given; views that react move to the main thread through
// their own connection. The app makes one and hands it to the runs and the sheets.
class CriteriaNotices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void criteriaDidChange(const QString& folder);
};
