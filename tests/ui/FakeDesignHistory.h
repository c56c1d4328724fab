#pragma once

#include "ui/DesignHistorySource.h"

// A design history that a test fills itself; it counts the loads it was asked for.
class FakeDesignHistory : public DesignHistorySource {
 public:
  QList<DesignHistoryItem> historyItems() const override { return items; }
  void loadHistory() override { ++loads; }
  void publish(const QList<DesignHistoryItem>& list) {
    items = list;
    Q_EMIT historyItemsChanged();
  }

  QList<DesignHistoryItem> items;
  int loads = 0;
};
