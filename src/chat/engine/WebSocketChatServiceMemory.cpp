#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"
#include "chat/engine/ChatEngineTimings.h"
#include "core/AppLogger.h"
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

QString WebSocketChatService::renderMemoryContext(const QJsonObject& data) {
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

void WebSocketChatService::fetchMemoryContext(MemoryCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 freshness = std::chrono::milliseconds(ChatEngineTimings::memoryFreshness).count();
  if (!state_->userMemory.block().isEmpty() &&
      nowMSecs() - state_->userMemory.fetchedAt() < freshness) {
    memoryLog(QStringLiteral("📖 memory cache hit (%1 chars)")
                  .arg(characterCount(state_->userMemory.block())));
    completion(state_->userMemory.block());
    return;
  }
  const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/user/memory/get"));
  if (!token || token->isEmpty() || !url) {
    memoryLog(QStringLiteral("⚠️ memory fetch skipped: no token or URL"));
    completion(QString());
    return;
  }
  memoryLog(QStringLiteral("📡 fetching memory from ") + url->host());

  // The reply and the deadline race; whichever comes first settles the fetch.
  const auto settled = std::make_shared<bool>(false);
  const OwnerStamp owner = workOwner();
  ServiceRequest::postJSON(
      sharedNetworkSession(), env_.endpoint.requestWithCommonHeaders(*url), QJsonObject(),
      ChatEngineTimings::memoryRequestTimeout,
      [self = QPointer(this), settled, owner, completion](const ServiceResponse& response) {
        if (!self || std::exchange(*settled, true)) return;
        self->handleMemoryReply(response, owner, completion);
      });
  after(ChatEngineTimings::memoryRequestTimeout, [this, settled, owner, completion] {
    if (std::exchange(*settled, true)) return;
    ServiceResponse timedOut;
    timedOut.transportError = memoryTimedOut;
    handleMemoryReply(timedOut, owner, completion);
  });
}

void WebSocketChatService::handleMemoryReply(const ServiceResponse& response,
                                             const OwnerStamp& owner,
                                             const MemoryCompletion& completion) {
  if (response.transportError) {
    memoryLog(QStringLiteral("❌ memory fetch error: ") + *response.transportError);
    storeMemoryContext(QString(), owner, completion);
    return;
  }
  if (const std::optional<QJsonObject> data = ServiceRequest::successData(response)) {
    const QString block = renderMemoryContext(*data);
    memoryLog(QStringLiteral("✓ memory fetched: %1 chars").arg(characterCount(block)));
    storeMemoryContext(block, owner, completion);
    return;
  }
  memoryLog(QStringLiteral("⚠️ memory fetch unexpected: status=%1 data=%2")
                .arg(response.status)
                .arg(response.body.isEmpty()
                         ? QStringLiteral("nil")
                         : QString::number(response.body.size()) + QStringLiteral("B")));
  storeMemoryContext(QString(), owner, completion);
}

void WebSocketChatService::storeMemoryContext(const QString& block, const OwnerStamp& owner,
                                              const MemoryCompletion& completion) {
  VELTO_EXPECT_MAIN_THREAD();
  // Facts of the identity that asked are neither kept nor handed to a turn of the next one.
  if (!ownsWork(owner)) {
    completion(QString());
    return;
  }
  if (!block.isEmpty()) {
    state_->userMemory.store(block, nowMSecs());
  }
  completion(block);
}
