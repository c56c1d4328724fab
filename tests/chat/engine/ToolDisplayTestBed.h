#pragma once

#include "chat/engine/ToolDisplayTable.h"
#include "support/ClientRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

// A tool display table on a service client of its own against the fake service, caching in the
// rig's settings store.
class ToolDisplayTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    table = makeTable();
  }

  std::unique_ptr<ToolDisplayTable> makeTable() {
    return std::make_unique<ToolDisplayTable>(*settings, *client, session);
  }

  // Stores `data` as the cached mapping, as a fetch would have stored it.
  void cacheMapping(const QJsonObject& data) {
    settings->setValue(ToolDisplayTable::cacheKey(),
                       QJsonDocument(data).toJson(QJsonDocument::Compact));
  }

  QNetworkAccessManager session;
  std::unique_ptr<ToolDisplayTable> table;
};
