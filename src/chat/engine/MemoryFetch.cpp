#include "chat/engine/MemoryFetch.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/ServiceAddresses.h"
#include "chat/engine/SignedInIdentity.h"
#include "chat/engine/UserMemory.h"
#include "chat/engine/WorkOwnership.h"

#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"
#include "chat/engine/ChatEngineTimings.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/LeadingCharacters.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

// What a request that outlived its deadline reports, as the transfer's own time-out would.
const QString memoryTimedOut = QStringLiteral("The request timed out.");

void memoryLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message);
}

// The fact of one entry of a category: a non-empty string, or an object's non-empty "fact".
QString memoryFact(const QJsonValue& entry) {
  if (entry.isString()) return entry.toString();
  if (entry.isObject())
    return JsonRead::string(entry.toObject(), QStringLiteral("fact")).value_or(QString());
  return {};
}

}  // namespace

MemoryFetch::MemoryFetch(WebSocketChatService& engine, const Core& core, UserMemory& memory)
    : engine_(engine), core_(core), memory_(memory) {}

QString MemoryFetch::render(const QJsonObject& data) {
  static const std::pair<QString, QString> categories[] = {
      {QStringLiteral("persona"), QStringLiteral("人设")},
      {QStringLiteral("personal"), QStringLiteral("个人信息")},
      {QStringLiteral("preferences"), QStringLiteral("偏好")},
      {QStringLiteral("context"), QStringLiteral("背景")},
  };
  QStringList lines{QStringLiteral("## 用户记忆")};
  bool anyFact = false;
  for (const auto& [key, title] : categories) {
    const std::optional<QJsonArray> entries = JsonRead::array(data, key);
    if (!entries || entries->isEmpty()) continue;
    lines.append(QStringLiteral("### ") + title);
    for (const QJsonValue& entry : *entries) {
      const QString fact = memoryFact(entry);
      if (fact.isEmpty()) continue;
      lines.append(QStringLiteral("- ") + fact);
      anyFact = true;
    }
    lines.append(QString());
  }
  return anyFact ? lines.join(u'\n') : QString();
}

void MemoryFetch::fetch(Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 freshness = std::chrono::milliseconds(ChatEngineTimings::memoryFreshness).count();
  if (!memory_.block().isEmpty() && core_.clock.nowMSecs() - memory_.fetchedAt() < freshness) {
    memoryLog(QStringLiteral("📖 memory cache hit (%1 chars)").arg(characterCount(memory_.block())));
    completion(memory_.block());
    return;
  }
  const std::optional<QString> token = core_.identity.deviceToken();
  const std::optional<QUrl> url = core_.service.restURL(QStringLiteral("/api/user/memory/get"));
  if (!token || token->isEmpty() || !url) {
    memoryLog(QStringLiteral("⚠️ memory fetch skipped: no token or URL"));
    completion(QString());
    return;
  }
  memoryLog(QStringLiteral("📡 fetching memory from ") + url->host());

  // The reply and the deadline race; whichever comes first settles the fetch.
  const auto settled = std::make_shared<bool>(false);
  const OwnerStamp owner = core_.work.workOwner();
  ServiceRequest::postJSON(
      sharedNetworkSession(), core_.service.requestWithCommonHeaders(*url), QJsonObject(),
      ChatEngineTimings::memoryRequestTimeout,
      // The fetch lives as long as the engine that owns it.
      guarded(&engine_, [this, settled, owner, completion](const ServiceResponse& response) {
        if (std::exchange(*settled, true)) return;
        handleReply(response, owner, completion);
      }));
  core_.clock.after(ChatEngineTimings::memoryRequestTimeout, [this, settled, owner, completion] {
    if (std::exchange(*settled, true)) return;
    ServiceResponse timedOut;
    timedOut.transportError = memoryTimedOut;
    handleReply(timedOut, owner, completion);
  });
}

void MemoryFetch::handleReply(const ServiceResponse& response, const OwnerStamp& owner,
                              const Completion& completion) {
  if (response.transportError) {
    memoryLog(QStringLiteral("❌ memory fetch error: ") + *response.transportError);
    store(QString(), owner, completion);
    return;
  }
  if (const std::optional<QJsonObject> data = ServiceRequest::successData(response)) {
    const QString block = render(*data);
    memoryLog(QStringLiteral("✓ memory fetched: %1 chars").arg(characterCount(block)));
    store(block, owner, completion);
    return;
  }
  memoryLog(QStringLiteral("⚠️ memory fetch unexpected: status=%1 data=%2")
                .arg(response.status)
                .arg(response.body.isEmpty()
                         ? QStringLiteral("nil")
                         : QString::number(response.body.size()) + QStringLiteral("B")));
  store(QString(), owner, completion);
}

void MemoryFetch::store(const QString& block, const OwnerStamp& owner,
                        const Completion& completion) {
  VELTO_EXPECT_MAIN_THREAD();
  // Facts of the identity that asked are neither kept nor handed to a turn of the next one.
  if (!core_.work.ownsWork(owner)) {
    completion(QString());
    return;
  }
  if (!block.isEmpty()) {
    memory_.store(block, core_.clock.nowMSecs());
  }
  completion(block);
}
