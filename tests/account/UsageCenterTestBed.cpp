#include "UsageCenterTestBed.h"

#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"

#include <QDate>

#include <algorithm>

void UsageCenterTestBed::SetUp() {
  ASSERT_TRUE(startRig());
  makeClient();
  features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
  state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, usageSession,
                                     clock);
  answerToday({});
  answerCalls({}, false);
  answerHistory({});
}

void UsageCenterTestBed::TearDown() {
  page.reset();
}

void UsageCenterTestBed::answerToday(const QJsonObject& data) {
  fake.on("GET", "/api/v2/balance/today_usage", FakeReply::envelope(data));
}

void UsageCenterTestBed::answerCalls(const QJsonArray& records, bool detailEnabled) {
  fake.on("GET", "/api/v2/balance/transactions",
          FakeReply::envelope(QJsonObject{{"records", records}, {"detailEnabled", detailEnabled}}));
}

void UsageCenterTestBed::answerHistory(const QJsonArray& days) {
  fake.on("GET", "/api/v2/balance/usage_history", FakeReply::envelope(QJsonObject{{"days", days}}));
}

QJsonArray UsageCenterTestBed::historyDays(int count) {
  QJsonArray days;
  for (int i = 1; i <= count; ++i) {
    days.append(QJsonObject{{"date", QDate(2025, 3, 1).addDays(i - 1).toString(Qt::ISODate)},
                            {"force", i * 100},
                            {"call_count", i}});
  }
  return days;
}

QJsonArray UsageCenterTestBed::callRecords(int count) {
  // Every second call carries a type label, which its row shows as a chip.
  QJsonArray records;
  for (int i = 1; i <= count; ++i) {
    records.append(QJsonObject{
        {"calledAt", QStringLiteral("2025-06-01 14:%1:05").arg(i, 2, 10, QLatin1Char('0'))},
        {"forceCost", i * 10},
        {"detailLabel", QStringLiteral("调用 %1").arg(i)},
        {"typeLabel", i % 2 == 0 ? QStringLiteral("对话") : QString()}});
  }
  return records;
}

void UsageCenterTestBed::showPage(QSize size) {
  page = std::make_unique<UsageCenterView>(*state, ThemeManager::shared());
  page->resize(size);
  page->show();
}

bool UsageCenterTestBed::settleLoads() {
  return waitUntil([&] {
    return !state->isFetchingStats() && !state->isFetchingTodayCalls() &&
           !state->isFetchingHistory();
  });
}

QList<RecordedRequest> UsageCenterTestBed::requestsTo(const QString& path) const {
  QList<RecordedRequest> matching;
  for (const RecordedRequest& request : fake.requests())
    if (request.path == path) matching.append(request);
  return matching;
}

qsizetype UsageCenterTestBed::requestCount(const QString& path) const {
  return requestsTo(path).size();
}
