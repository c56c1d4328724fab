#pragma once

#include "account/UsageCenterView.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

// An app state against the fake service, whose usage replies the test scripts, and a usage
// centre page built on it, offscreen in the shared theme.
class UsageCenterTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Scripts the three usage replies.
  void answerToday(const QJsonObject& data);
  void answerCalls(const QJsonArray& records, bool detailEnabled);
  void answerHistory(const QJsonArray& days);
  // `count` days from 2025-03-01 on, with force i*100 and i calls for day i (from 1).
  static QJsonArray historyDays(int count);
  // `count` call records, the n-th (from 1) with forceCost n*10;
  // the even ones carry the type label "对话".
  static QJsonArray callRecords(int count);

  // Makes the page (at `size`) and shows it, which starts its loads.
  void showPage(QSize size = QSize(760, 900));
  // Waits until no usage load is running.
  [[nodiscard]] bool settleLoads();
  qsizetype requestCount(const QString& path) const;
  QList<RecordedRequest> requestsTo(const QString& path) const;

  std::unique_ptr<FeatureConfigService> features;
  QNetworkAccessManager usageSession;
  std::unique_ptr<AppState> state;
  std::unique_ptr<UsageCenterView> page;
};
