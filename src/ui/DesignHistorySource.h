#pragma once

#include "ui/DesignHistoryItem.h"

#include <QList>
#include <QObject>

// What the history image picker needs of the design service: its published history and the
// load of it. The design service, which lives above the UI kit, implements it. Main thread.
class DesignHistorySource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The items in the order the service delivered them; empty until a load succeeded.
  virtual QList<DesignHistoryItem> historyItems() const = 0;
  // Fetches the history and publishes it; a failed load leaves the items as they were.
  virtual void loadHistory() = 0;

 Q_SIGNALS:
  void historyItemsChanged();
};
