#pragma once

#include <QMap>
#include <QString>

// A place inside a site that the page is asked to open.
struct DesignWebNavTarget {
  QString capability;
  QString toolId;
  QString taskId;
  int resultIndex = -1;
  QString page;
  QString id;

  bool operator==(const DesignWebNavTarget&) const = default;
  // Empty when capability, toolId, taskId and page are all empty.
  bool isEmpty() const;
  // The non-empty text fields, and "resultIndex" only with a taskId and an index of 0 or more.
  QMap<QString, QString> payload() const;
  // The payload printed for logs.
  QString payloadText() const;
};

// Where a navigation into the design site came from; reported with each navigation.
enum class DesignNavEntry { sceneHall, chatImage, pelkoTask, deeplink, sidebar, assetLibrary };
QString designNavEntryRawValue(DesignNavEntry entry);
