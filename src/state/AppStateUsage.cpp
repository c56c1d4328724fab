#include "state/AppState.h"

#include "api/ServerlessAPIClient.h"
#include "api/ServiceRequest.h"
#include "api/VipPackageFetchOutcome.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/JsonRecords.h"
#include "core/MainThreadCheck.h"

#include <QNetworkRequest>
#include <QTimer>

using namespace std::chrono_literals;

void AppState::startServiceStatusTimer() {
  VELTO_EXPECT_MAIN_THREAD();
  checkRemoteService();
  if (serviceStatusTimer_) return;
  serviceStatusTimer_ = new QTimer(this);
  serviceStatusTimer_->setTimerType(Qt::PreciseTimer);
  serviceStatusTimer_->setInterval(serviceStatusInterval);
  connect(serviceStatusTimer_, &QTimer::timeout, this, [this] { checkRemoteService(); });
  serviceStatusTimer_->start();
}

void AppState::checkRemoteService(std::chrono::milliseconds timeout) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto url =
      config_.apiBaseURL().isEmpty() ? std::nullopt : client_.restURL(QStringLiteral("/"));
  if (!url) {
    setRemoteServiceStatus(ServiceStatus::unknown);
    return;
  }
  ServiceRequest::get(
      usageSession_, QNetworkRequest(*url), timeout,
      guarded(this, [this](const ServiceResponse& response) {
        const bool answered =
            !response.transportError && response.status > 0 && response.status < 500;
        setRemoteServiceStatus(answered ? ServiceStatus::normal : ServiceStatus::error);
      }));
}

void AppState::fetchTodayUsage() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isFetchingStats_) return;
  const auto url = client_.restURL(QStringLiteral("/api/v2/balance/today_usage"));
  if (!url) return;
  // Set at once, so that a second call in the same turn finds the request running.
  setIsFetchingStats(true);
  ServiceRequest::get(usageSession_, client_.requestWithCommonHeaders(*url), 10s,
                      guarded(this, [this](const ServiceResponse& response) {
                        std::optional<QJsonObject> data;
                        if (!response.transportError && !response.body.isEmpty()) {
                          if (const auto reply = JsonRead::parseObject(response.body)) {
                            data = JsonRead::object(*reply, QStringLiteral("data"));
                          }
                        }
                        setIsFetchingStats(false);
                        if (data) setForceStats(ForceUsageStats::fromJson(*data));
                      }));
}

void AppState::fetchTodayCalls(int pageSize) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isFetchingTodayCalls_) return;
  const auto url = client_.restURL(QStringLiteral("/api/v2/balance/transactions"),
                                   {{QStringLiteral("current"), QStringLiteral("1")},
                                    {QStringLiteral("size"), QString::number(pageSize)}});
  if (!url) return;
  setIsFetchingTodayCalls(true);
  ServiceRequest::get(
      usageSession_, client_.requestWithCommonHeaders(*url), 10s,
      guarded(this, [this](const ServiceResponse& response) {
        if (response.transportError) {
          log(QStringLiteral("fetchTransactions network error: ") + *response.transportError);
          setIsFetchingTodayCalls(false);
          return;
        }
        std::optional<QJsonArray> records;
        bool detailEnabled = false;
        if (const auto reply = JsonRead::parseObject(response.body)) {
          if (const auto data = JsonRead::object(*reply, QStringLiteral("data"))) {
            records = JsonRead::array(*data, QStringLiteral("records"));
            detailEnabled =
                JsonRead::boolean(*data, QStringLiteral("detailEnabled")).value_or(false);
          }
        }
        if (!records) {
          const QByteArray head = response.body.left(200);
          const QString raw = QString::fromUtf8(head);
          const bool decodes = raw.toUtf8() == head;
          log(QStringLiteral("fetchTransactions parse error, raw: ") +
              (decodes ? raw : QStringLiteral("?")));
          setIsFetchingTodayCalls(false);
          return;
        }
        setForceDetailEnabled(detailEnabled);
        setTodayCalls(detailEnabled ? JsonRead::records<ApiCallRecord>(QJsonValue(*records))
                                    : ApiCalls());
        setIsFetchingTodayCalls(false);
      }));
}

void AppState::fetchUsageHistory(int days) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto url = client_.restURL(QStringLiteral("/api/v2/balance/usage_history"),
                                   {{QStringLiteral("days"), QString::number(days)}});
  if (!url) return;
  setIsFetchingHistory(true);
  ServiceRequest::get(
      usageSession_, client_.requestWithCommonHeaders(*url), 15s,
      guarded(this, [this](const ServiceResponse& response) {
        std::optional<QList<QJsonObject>> dayObjects;
        if (!response.transportError && !response.body.isEmpty()) {
          if (const auto reply = JsonRead::parseObject(response.body)) {
            if (const auto data = JsonRead::object(*reply, QStringLiteral("data"))) {
              dayObjects = JsonRead::objectList(data->value(QStringLiteral("days")));
            }
          }
        }
        if (dayObjects) {
          UsageDays history;
          for (const QJsonObject& day : *dayObjects) {
            if (auto record = UsageDayRecord::fromJson(day)) history.append(*record);
          }
          setUsageHistory(history);
        }
        setIsFetchingHistory(false);
      }));
}

void AppState::refreshVipPackage() {
  VELTO_EXPECT_MAIN_THREAD();
  const int generation = ++vipFetchGeneration;
  if (!isAuthenticated_) {
    setVipPackage(std::nullopt);
    return;
  }
  // An answer is dropped once a newer refresh began or another user or tenant signed in.
  const auto isCurrent = [generation, owner = config_.ownerStamp()](const AppState& state) {
    return state.vipFetchGeneration == generation && state.config_.ownsWork(owner);
  };
  client_.fetchVipPackage(guarded(this, isCurrent, [this](const VipPackageFetchOutcome& outcome) {
    if (outcome.isPackage()) {
      const VipActivePackage& package = outcome.packageValue();
      AppLogger::shared().log(
          QStringLiteral("VipPackage"),
          QStringLiteral("生效套餐 name=") + package.packageName + QStringLiteral(" level=") +
              (package.level ? QString::number(*package.level) : QStringLiteral("-")) +
              QStringLiteral(" 至 ") + package.effectiveEnd + QStringLiteral(" image=") +
              (package.image && !package.image->isEmpty() ? QStringLiteral("有")
                                                          : QStringLiteral("无")));
      setVipPackage(package);
    } else if (outcome.isNone()) {
      AppLogger::shared().log(QStringLiteral("VipPackage"), QStringLiteral("无生效套餐"));
      setVipPackage(std::nullopt);
    } else {
      AppLogger::shared().log(QStringLiteral("VipPackage"),
                              QStringLiteral("拉取失败，沿用上次结论：") + outcome.message(),
                              AppLogger::Level::error);
    }
  }));
}
