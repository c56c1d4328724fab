#include "api/DesignCapabilityList.h"
#include "api/SceneHallCatalog.h"
#include "api/SceneHallStores.h"
#include "api/ServerlessAPIClient.h"
#include "api/WorkflowPanelOptions.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kSceneHallTimeout{15};
constexpr std::chrono::seconds kWorkflowOptionsTimeout{20};

using Response = ServerlessAPIClient::Response;

void logSkillDetailFailure(const QString& skillId, const QString& reason,
                           std::optional<int> status) {
  QString message =
      QStringLiteral("技能详情取不到 id=") + skillId + QStringLiteral(" 原因=") + reason;
  if (status && *status >= 0) message += QStringLiteral(" http=") + QString::number(*status);
  message += QStringLiteral(" → 该技能的参数面板不会显示");
  AppLogger::shared().log(QStringLiteral("Serverless"), message, AppLogger::Level::warn);
}

// A reply value as text: a string as it is, anything else in its compact JSON form.
QString textOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(list.mid(1, list.size() - 2));
}

QNetworkRequest ignoringLocalCache(QNetworkRequest request) {
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  return request;
}

std::optional<SceneHallCatalog> decodeCatalog(const Response& response) {
  const std::optional<QJsonObject> reply = ServiceRequest::successEnvelope(response.body);
  const std::optional<QJsonObject> data =
      reply ? JsonRead::object(*reply, QStringLiteral("data")) : std::nullopt;
  if (!data) return std::nullopt;
  return SceneHallCatalog::fromJson(*data);
}

// The card of a reply, or the reason why there is none.
std::variant<SceneHallItem, QString> decodeSkillDetail(const Response& response) {
  if (response.transportError) return QStringLiteral("网络失败：") + *response.transportError;
  if (response.body.isEmpty()) return QStringLiteral("没有响应体");
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return QStringLiteral("响应不是 JSON（%1 字节）").arg(response.body.size());
  const qint64 code = JsonRead::integer(*reply, QStringLiteral("code")).value_or(-1);
  const std::optional<QJsonObject> data = JsonRead::object(*reply, QStringLiteral("data"));
  if (code != 0 || !data) return QStringLiteral("服务端没给出卡片 code=") + QString::number(code);
  std::optional<SceneHallItem> card = SceneHallItem::fromJson(*data);
  if (!card) return QStringLiteral("卡片解析为空");
  return std::move(*card);
}

// The capabilities of a reply, or the reason why there are none.
std::variant<DesignCapabilityList, QString> decodeDesignCapabilities(const Response& response) {
  if (response.transportError) return QStringLiteral("网络错误：") + *response.transportError;
  const QString http = QStringLiteral("HTTP ") + QString::number(response.status);
  if (response.body.isEmpty()) return http + QStringLiteral("：没有响应体");
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return http + QStringLiteral("：响应不是 JSON");
  if (!ServiceRequest::isSuccessEnvelope(*reply)) {
    const QJsonValue code = reply->value(QStringLiteral("code"));
    const QString codeText = code.isUndefined() ? QStringLiteral("缺席") : textOf(code);
    const QString message = JsonRead::string(*reply, QStringLiteral("message"))
                                .value_or(JsonRead::stringOr(*reply, QStringLiteral("msg"),
                                                             QStringLiteral("无 message")));
    return QStringLiteral("服务端 code=") + codeText + QStringLiteral("：") + message;
  }
  const std::optional<QJsonObject> data = JsonRead::object(*reply, QStringLiteral("data"));
  const std::optional<QList<QJsonObject>> scenes =
      data ? JsonRead::objectList(data->value(QStringLiteral("scenes"))) : std::nullopt;
  if (!scenes) return http + QStringLiteral("：data.scenes 缺席");
  return DesignCapabilityList::fromScenes(*scenes);
}

}  // namespace

SceneHallStores& ServerlessAPIClient::sceneHallStores() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!sceneHallStores_) sceneHallStores_ = std::make_shared<SceneHallStores>(clock_);
  return *sceneHallStores_;
}

void ServerlessAPIClient::fetchSceneHallCatalog(const std::optional<QString>& category,
                                                qint64 cursor, qint64 limit,
                                                const std::optional<QString>& query, bool lite,
                                                bool reload, CatalogCompletion completion) {
  const std::optional<QString> tenant = config_.tenantCode();
  if (!tenant || tenant->isEmpty()) {
    completion(std::nullopt);
    return;
  }
  QueryItems items{
      {QStringLiteral("tenant_id"), *tenant},
      {QStringLiteral("cursor"), QString::number(cursor)},
      {QStringLiteral("limit"), QString::number(std::clamp<qint64>(limit, 1, sceneHallPageLimit))},
  };
  if (category && *category != QLatin1String("all"))
    items.append({QStringLiteral("category"), *category});
  if (const QString trimmed = query.value_or(QString()).trimmed(); !trimmed.isEmpty())
    items.append({QStringLiteral("q"), trimmed});
  if (lite) items.append({QStringLiteral("fields"), QStringLiteral("lite")});

  const std::optional<QUrl> url = restURL(QStringLiteral("/client/scene-hall/catalog"), items);
  if (!url) {
    completion(std::nullopt);
    return;
  }
  QNetworkRequest request = requestWithCommonHeaders(*url);
  if (reload) request = ignoringLocalCache(std::move(request));
  ServiceRequest::get(
      session(), std::move(request), kSceneHallTimeout,
      [completion](const Response& response) { completion(decodeCatalog(response)); });
}

namespace {

// One step of a whole-catalogue paging: asks for the page at `cursor` and goes on while the
// cursor grows, up to the last page index. Once the tenant it began with is no longer current,
// its pages are dropped and it ends with nothing.
void fetchSceneHallPage(QPointer<ServerlessAPIClient> client, const QString& tenant,
                        std::function<bool()> stillCurrent, bool forceRefresh,
                        QList<SceneHallItem> accumulated, int pageIndex, qint64 cursor,
                        ServerlessAPIClient::SceneHallItemsCompletion completion) {
  client->fetchSceneHallCatalog(
      std::nullopt, cursor, ServerlessAPIClient::sceneHallPageLimit, std::nullopt, true,
      forceRefresh,
      [client, tenant, stillCurrent, forceRefresh, accumulated = std::move(accumulated), pageIndex,
       cursor, completion](const std::optional<SceneHallCatalog>& page) mutable {
        if (!stillCurrent()) {
          completion({});
          return;
        }
        if (!page) {
          completion(accumulated);
          return;
        }
        accumulated.append(page->items);
        if (page->nextCursor && *page->nextCursor > cursor &&
            pageIndex < ServerlessAPIClient::sceneHallLastPageIndex) {
          fetchSceneHallPage(client, tenant, stillCurrent, forceRefresh, std::move(accumulated),
                             pageIndex + 1, *page->nextCursor, completion);
          return;
        }
        client->sceneHallStores().storeSceneHallItems(tenant, accumulated);
        completion(accumulated);
      });
}

}  // namespace

void ServerlessAPIClient::fetchAllSceneHallItems(bool forceRefresh,
                                                 SceneHallItemsCompletion completion) {
  const QString tenant = config_.tenantCode().value_or(QString());
  if (!forceRefresh) {
    if (std::optional<QList<SceneHallItem>> items = sceneHallStores().sceneHallItems(tenant)) {
      completion(*items);
      return;
    }
  }
  const auto stillCurrent = [self = QPointer(this), tenant,
                             generation = sceneHallStores().generation()] {
    return self && self->config_.tenantCode().value_or(QString()) == tenant &&
           self->sceneHallStores().generation() == generation;
  };
  fetchSceneHallPage(this, tenant, stillCurrent, forceRefresh, {}, 0, 0, std::move(completion));
}

void ServerlessAPIClient::fetchSkillDetail(const QString& skillId,
                                           SkillDetailCompletion completion) {
  const auto fail = [&](const QString& reason) {
    logSkillDetailFailure(skillId, reason, std::nullopt);
    completion(std::nullopt);
  };
  const std::optional<QString> tenant = config_.tenantCode();
  if (!tenant || tenant->isEmpty()) return fail(QStringLiteral("没有租户码"));
  if (skillId.isEmpty()) return fail(QStringLiteral("id 为空"));
  if (!restURL(QStringLiteral("/client/scene-hall/skill")))
    return fail(QStringLiteral("apiBase 拼不出 URL"));
  const std::optional<QUrl> url =
      restURL(QStringLiteral("/client/scene-hall/skill"),
              {{QStringLiteral("tenant_id"), *tenant}, {QStringLiteral("id"), skillId}});
  if (!url) return fail(QStringLiteral("查询参数拼不出 URL"));

  ServiceRequest::get(session(), requestWithCommonHeaders(*url), kSceneHallTimeout,
                      [skillId, completion](const Response& response) {
                        std::variant<SceneHallItem, QString> outcome = decodeSkillDetail(response);
                        if (const QString* reason = std::get_if<QString>(&outcome)) {
                          // Without an HTTP answer there is no status to quote.
                          logSkillDetailFailure(skillId, *reason,
                                                response.status != 0 ? response.status : -1);
                          completion(std::nullopt);
                          return;
                        }
                        completion(std::get<SceneHallItem>(std::move(outcome)));
                      });
}

void ServerlessAPIClient::fetchSkillDetailCached(const SceneHallItem& card,
                                                 SkillCardCompletion completion) {
  if (card.detailLoaded) {
    completion(card);
    return;
  }
  if (std::optional<SceneHallItem> stored = sceneHallStores().skillDetail(card.id)) {
    completion(*stored);
    return;
  }
  fetchSkillDetail(card.id, [self = QPointer(this), generation = sceneHallStores().generation(),
                             card, completion](const std::optional<SceneHallItem>& full) {
    // Asked for before a tenant reset: the card is the previous tenant's.
    // Not `guarded`: the caller still gets its card when the client has gone.
    if (!self || self->sceneHallStores().generation() != generation) {
      completion(card);
      return;
    }
    if (!full) {
      AppLogger::shared().log(QStringLiteral("Serverless"),
                              QStringLiteral("技能详情降级 id=") + card.id +
                                  QStringLiteral(" name=") + card.name +
                                  QStringLiteral("：按无参数面板绑定"),
                              AppLogger::Level::warn);
      completion(card);
      return;
    }
    if (!full->detailLoaded) {
      logSkillDetailFailure(card.id, QStringLiteral("响应缺 params 键，不予缓存"), std::nullopt);
      completion(card);
      return;
    }
    self->sceneHallStores().storeSkillDetail(*full);
    completion(*full);
  });
}

void ServerlessAPIClient::fetchExpertSkills(const QString& agentId,
                                            SceneHallItemsCompletion completion) {
  const QString tenant = config_.tenantCode().value_or(QString());
  const QString key = SceneHallStores::expertKey(tenant, agentId);
  if (std::optional<QList<SceneHallItem>> stored = sceneHallStores().expertSkills(key)) {
    completion(*stored);
    return;
  }
  const std::optional<QUrl> url =
      tenant.isEmpty() || agentId.isEmpty()
          ? std::nullopt
          : restURL(QStringLiteral("/client/scene-hall/expert-skills"),
                    {{QStringLiteral("tenant_id"), tenant}, {QStringLiteral("agent_id"), agentId}});
  if (!url) {
    completion({});
    return;
  }
  ServiceRequest::get(
      session(), requestWithCommonHeaders(*url), kSceneHallTimeout,
      [self = QPointer(this), generation = sceneHallStores().generation(), key,
       completion](const Response& response) {
        // Asked for before a tenant reset: the skills are the previous tenant's.
        // Not `guarded`: the caller still gets its empty list when the client has gone.
        if (!self || self->sceneHallStores().generation() != generation) {
          completion({});
          return;
        }
        const std::optional<QJsonObject> reply = ServiceRequest::successEnvelope(response.body);
        const std::optional<QJsonObject> data =
            reply ? JsonRead::object(*reply, QStringLiteral("data")) : std::nullopt;
        const QJsonValue list = data ? data->value(QStringLiteral("items")) : QJsonValue();
        const QList<SceneHallItem> items =
            JsonRead::objectList(list) ? SceneHallItem::listFromJson(list) : QList<SceneHallItem>();
        // An empty answer is not kept, so the next call asks again.
        if (!items.isEmpty()) self->sceneHallStores().storeExpertSkills(key, items);
        completion(items);
      });
}

void ServerlessAPIClient::fetchWorkflowPanelOptions(const QString& workflowType,
                                                    WorkflowPanelOptionsCompletion completion) {
  const std::optional<QUrl> url = restURL(QStringLiteral("/client/workflow/panel-options"),
                                          {{QStringLiteral("workflow_type"), workflowType}});
  if (!url) {
    completion(WorkflowPanelOptions());
    return;
  }
  ServiceRequest::get(
      session(), ignoringLocalCache(requestWithCommonHeaders(*url)), kWorkflowOptionsTimeout,
      [completion](const Response& response) {
        // This reply carries no envelope code; only its "data" counts.
        const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
        const std::optional<QJsonObject> data =
            reply ? JsonRead::object(*reply, QStringLiteral("data")) : std::nullopt;
        completion(data ? WorkflowPanelOptions::fromJson(*data) : WorkflowPanelOptions());
      });
}

void ServerlessAPIClient::fetchDesignCapabilities(DesignCapabilitiesCompletion completion) {
  const std::optional<QString> tenant = config_.tenantCode();
  const std::optional<QUrl> url = !tenant || tenant->isEmpty()
                                      ? std::nullopt
                                      : restURL(QStringLiteral("/client/design/capabilities"),
                                                {{QStringLiteral("tenant_id"), *tenant}});
  if (!url) {
    completion(QStringLiteral("本机还没有租户码"));
    return;
  }
  ServiceRequest::get(
      session(), requestWithCommonHeaders(*url), kSceneHallTimeout,
      [completion](const Response& response) { completion(decodeDesignCapabilities(response)); });
}
