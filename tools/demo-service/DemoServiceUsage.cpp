// Today's usage as the demo's own calls make it: every chat turn, knowledge question and deck
// asked of this service counts, so the usage centre moves as the demo is used; the calls of
// earlier runs the same day count too.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonObject>

namespace {

constexpr int kDailyForceLimit = 20'000;
constexpr int kForcePerCall = 120;

// A call that the real service would bill: a turn of any chat, a knowledge question, a deck.
bool isBilled(const RecordedRequest& request) {
  if (request.method != "POST") return false;
  const QString& path = request.path;
  return path == QLatin1String("/api/native/chat/events") ||
         path == QLatin1String("/api/ppt/tasks") ||
         (path.startsWith(QLatin1String("/api/native/knowledge/sessions/")) &&
          path.endsWith(QLatin1String("/messages")));
}

}  // namespace

namespace DemoServiceAreas {

qsizetype billedCalls(const FakeService& fake) {
  qsizetype calls = 0;
  for (const RecordedRequest& request : fake.requests()) calls += isBilled(request);
  return calls;
}

void installUsage(FakeService& fake, std::function<qsizetype()> earlierCalls) {
  fake.on("GET", QStringLiteral("/api/v2/balance/today_usage"),
          [&fake, earlierCalls = std::move(earlierCalls)](const RecordedRequest&) {
            const qsizetype calls = earlierCalls() + billedCalls(fake);
            const int used = int(std::min<qsizetype>(calls * kForcePerCall, kDailyForceLimit));
            return FakeReply::envelope(
                QJsonObject{{QStringLiteral("daily_force_limit"), kDailyForceLimit},
                            {QStringLiteral("daily_force_remaining"), kDailyForceLimit - used},
                            {QStringLiteral("today_force_used"), used},
                            {QStringLiteral("today_call_count"), int(calls)}});
          });
}

}  // namespace DemoServiceAreas
