#pragma once

#include "ui/DesignHistorySource.h"

#include <QJsonObject>

#include <optional>

class QNetworkAccessManager;
class ServiceEndpoint;

// The user's newest generation records, which the composer's "设计历史" picker lists: one GET of
// the service's creation history, kept in memory only. A reply for an identity or tenant that
// is no longer current (reset() ran since) is dropped; a failed reply keeps the list. Main
// thread.
class DesignHistoryFeed : public DesignHistorySource {
  Q_OBJECT

 public:
  // Records asked for in one load.
  static constexpr int pageSize = 30;

  DesignHistoryFeed(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                    QObject* parent = nullptr);

  // One record of the reply; none without a "taskId", a "capability" and a non-empty
  // "outputUrl".
  static std::optional<DesignHistoryItem> itemFromRecord(const QJsonObject& record);

  QList<DesignHistoryItem> historyItems() const override { return items_; }
  void loadHistory() override;
  // Sign-out or tenant switch: the list belonged to the previous one.
  void reset();

 private:
  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  QList<DesignHistoryItem> items_;
  quint64 generation_ = 0;
};
