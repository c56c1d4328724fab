#include "features/clouddocs/CloudDocInboxService.h"

#include "api/ServiceEndpoint.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/ServiceReplyBody.h"
#include "core/ServiceURL.h"
#include "platform/AppActivationObserver.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

void inboxLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("CloudDocInbox"), message, level);
}

QString countText(const OptionalCount& count) {
  return count ? QString::number(*count) : QStringLiteral("-");
}

}  // namespace

CloudDocInboxService::CloudDocInboxService(ServiceEndpoint& endpoint,
                                           QNetworkAccessManager& network,
                                           const ConfigManager& config, QObject* parent)
    : QObject(parent), endpoint_(endpoint), network_(network), config_(config) {
  connect(this, &CloudDocInboxService::unreadChanged, this,
          &CloudDocInboxService::totalUnreadChanged);
  connect(this, &CloudDocInboxService::sharedUnreadChanged, this,
          &CloudDocInboxService::totalUnreadChanged);
}

OptionalCount CloudDocInboxService::totalUnread() const {
  if (!unread() && !sharedUnread()) return std::nullopt;
  return unread().value_or(0) + sharedUnread().value_or(0);
}

void CloudDocInboxService::setUnreadOnly(bool value) {
  if (unreadOnly_ == value) return;
  unreadOnly_ = value;
  reloadMentions();
}

void CloudDocInboxService::loadBoth() {
  loadedOnce_ = true;
  reloadMentions();
  reloadShared();
}

const CloudDocInboxService::ListFields& CloudDocInboxService::fieldsOf(List list) {
  using S = CloudDocInboxService;
  static const ListFields mentionFields{InboxRequestDomain::mentions,
                                        &S::mentionsPage_,
                                        &S::setMentionsLoading,
                                        &S::setMentionsLoadingMore,
                                        &S::setMentionsError,
                                        &S::setMentionsHasMore,
                                        &S::setMentionsTotal,
                                        &S::mentionsTotal,
                                        &S::setUnread,
                                        &S::unread,
                                        "提及列表",
                                        "提及",
                                        "响应里没有 unread，未读数保持不变"};
  static const ListFields sharedFields{InboxRequestDomain::shared,
                                       &S::sharedPage_,
                                       &S::setSharedLoading,
                                       &S::setSharedLoadingMore,
                                       &S::setSharedError,
                                       &S::setSharedHasMore,
                                       &S::setSharedTotal,
                                       &S::sharedTotal,
                                       &S::setSharedUnread,
                                       &S::sharedUnread,
                                       "共享列表",
                                       "共享文档",
                                       "共享列表响应里没有 unread，共享未读数保持不变"};
  return list == List::mentions ? mentionFields : sharedFields;
}

void CloudDocInboxService::reloadMentions() {
  reload(List::mentions);
}

void CloudDocInboxService::reloadShared() {
  reload(List::shared);
}

void CloudDocInboxService::reload(List list) {
  const ListFields& fields = fieldsOf(list);
  const qint64 generation = gens_.bump(fields.domain);
  this->*fields.page = 1;
  (this->*fields.setLoading)(true);
  (this->*fields.setError)(std::nullopt);
  fetchPage(list, false, generation);
}

void CloudDocInboxService::fetchPage(List list, bool append, qint64 generation) {
  const bool mentionList = list == List::mentions;
  ServiceURLQuery query{{QStringLiteral("current"), QString::number(this->*fieldsOf(list).page)},
                        {QStringLiteral("size"), QString::number(pageSize)}};
  if (mentionList && unreadOnly_)
    query.append({QStringLiteral("unreadOnly"), QStringLiteral("true")});
  const std::optional<QUrl> url = serviceURL(
      endpoint_.apiBaseURL(),
      mentionList ? QStringLiteral("/client/docs/mentions") : QStringLiteral("/client/docs/shared"),
      query);
  if (!url) {
    // Failing later keeps every outcome of a reload on the same path: a reply.
    QTimer::singleShot(0, this, [this, list, append] {
      requestFailed(list, append, QStringLiteral("请求地址拼装失败"));
    });
    return;
  }
  QNetworkRequest request(*url);
  request.setTransferTimeout(requestTimeoutMs);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  endpoint_.applyCommonHeaders(request);
  const InboxRequestDomain domain = fieldsOf(list).domain;
  const OwnerStamp owner = config_.ownerStamp();
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, list, append, generation, domain, owner] {
            reply->deleteLater();
            // A newer reload, a tenant switch or another account overtook this reply.
            if (!gens_.isCurrent(domain, generation) || !config_.ownsWork(owner)) return;
            if (const std::optional<QString> tooLarge = ReplySizeCap::failure(reply)) {
              requestFailed(list, append, *tooLarge);
              return;
            }
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
              requestFailed(list, append, QStringLiteral("网络错误：") + reply->errorString());
              return;
            }
            const QByteArray body = finishedReplyBody(reply);
            if (status.toInt() != 200) {
              requestFailed(list, append,
                            ServiceReplyBody::failureText(body).value_or(
                                QStringLiteral("加载失败（HTTP %1）").arg(status.toInt())));
              return;
            }
            const std::optional<QJsonObject> data = ServiceReplyBody::dataObject(body);
            const bool listOfObjects =
                data && JsonRead::objectList(data->value(QStringLiteral("list"))).has_value();
            if (!listOfObjects) {
              requestFailed(list, append, QStringLiteral("返回体不是预期结构"));
              return;
            }
            applyPage(list, append, *data);
          });
}

namespace {

// The records of one page that read; the ones that do not are counted in the log.
template <typename Record>
QList<Record> pageRecords(const QList<QJsonObject>& items, const char* recordName) {
  QList<Record> page;
  for (const QJsonObject& item : items)
    if (std::optional<Record> record = Record::fromJSON(item)) page.append(*record);
  if (const qsizetype skipped = items.size() - page.size())
    inboxLog(QStringLiteral("有 %1 条").arg(skipped) + QString::fromUtf8(recordName) +
                 QStringLiteral("解析失败"),
             AppLogger::Level::warn);
  return page;
}

}  // namespace

void CloudDocInboxService::applyPage(List list, bool append, const QJsonObject& data) {
  const ListFields& fields = fieldsOf(list);
  const QList<QJsonObject> items = *JsonRead::objectList(data.value(QStringLiteral("list")));
  const std::optional<qint64> total = JsonRead::integer(data, QStringLiteral("total"));
  const std::optional<qint64> unreadCount = JsonRead::integer(data, QStringLiteral("unread"));
  const bool hasMore = JsonRead::boolean(data, QStringLiteral("hasMore")).value_or(false);
  qsizetype received = 0;
  if (list == List::mentions) {
    const QList<DocMention> page = pageRecords<DocMention>(items, fields.recordName);
    setMentions(append ? mentions() + page : page);
    received = page.size();
  } else {
    const QList<SharedDoc> page = pageRecords<SharedDoc>(items, fields.recordName);
    setSharedDocs(append ? sharedDocs() + page : page);
    received = page.size();
  }
  if (total) (this->*fields.setTotal)(*total);
  if (unreadCount)
    (this->*fields.setUnreadCount)(unreadCount);
  else
    inboxLog(QString::fromUtf8(fields.noUnread), AppLogger::Level::warn);
  (this->*fields.setHasMore)(hasMore);
  if (list == List::mentions) setMentionsLoadedCount(mentionsLoadedCount() + 1);
  (this->*(append ? fields.setLoadingMore : fields.setLoading))(false);
  inboxLog(QString::fromUtf8(fields.name) + QStringLiteral(" page=%1 收到=%2 total=%3 unread=%4")
                                                .arg(this->*fields.page)
                                                .arg(received)
                                                .arg((this->*fields.total)())
                                                .arg(countText((this->*fields.unreadCount)())));
}

void CloudDocInboxService::requestFailed(List list, bool append, const QString& message) {
  const ListFields& fields = fieldsOf(list);
  (this->*(append ? fields.setLoadingMore : fields.setLoading))(false);
  (this->*fields.setError)(message);
  if (append) this->*fields.page = std::max(1, this->*fields.page - 1);
  inboxLog(QString::fromUtf8(fields.name) + QStringLiteral("加载失败：") + message,
           AppLogger::Level::warn);
}

void CloudDocInboxService::handleMentionFrame(const QJsonObject& frame) {
  const std::optional<DocMention> mention = DocMention::fromPushFrame(frame);
  if (!mention) {
    inboxLog(QStringLiteral("mention 帧形状不对，忽略"), AppLogger::Level::warn);
    return;
  }
  const QString current = config_.tenantCode().value_or(QString());
  const bool currentTenant = !current.isEmpty() && current == mention->tenantCode;
  if (currentTenant) {
    if (const std::optional<qint64> count = JsonRead::integer(frame, QStringLiteral("unread")))
      setUnread(count);
    else
      inboxLog(QStringLiteral("mention 帧没带 unread，未读数保持不变"), AppLogger::Level::warn);
  } else {
    inboxLog(QStringLiteral("mention 帧不属于当前租户，不入列表也不动未读 帧租户=%1 当前租户=%2 "
                            "mentionId=%3")
                 .arg(mention->tenantCode, current.isEmpty() ? QStringLiteral("-") : current,
                      mention->mentionId),
             AppLogger::Level::warn);
  }
  if (mention->source == QLatin1String("body") && !mention->blockId)
    inboxLog(
        QStringLiteral("mention 帧 source=body 但没有 blockId，点开只能落到文档开头 mentionId=") +
            mention->mentionId,
        AppLogger::Level::warn);
  if (currentTenant) {
    const bool known =
        std::any_of(mentions().cbegin(), mentions().cend(),
                    [&](const DocMention& m) { return m.mentionId == mention->mentionId; });
    if (loadedOnce_ && !known) {
      QList<DocMention> list = mentions();
      list.prepend(*mention);
      setMentions(list);
      setMentionsTotal(mentionsTotal() + 1);
    }
    Q_EMIT libraryPageNotice(QStringLiteral("mention"));
  }
  if (!markNoticed(mention->mentionId)) {
    inboxLog(QStringLiteral("这条提及已经弹过通知，不重复 mentionId=") + mention->mentionId);
    return;
  }
  const std::optional<QJsonObject> notice = JsonRead::object(frame, QStringLiteral("notice"));
  const QString title = notice ? JsonRead::stringOr(*notice, QStringLiteral("title")) : QString();
  const QString body = notice ? JsonRead::stringOr(*notice, QStringLiteral("body")) : QString();
  if (title.isEmpty() || body.isEmpty()) {
    inboxLog(QStringLiteral("mention 帧没带 notice（或 title/body 有空格），按契约 §5.2b 不弹通知 "
                            "mentionId=") +
                 mention->mentionId,
             AppLogger::Level::warn);
    return;
  }
  Q_EMIT mentionNotice(
      {title, body, mention->mentionId, mention->docId, mention->tenantCode, mention->anchor()});
}

bool CloudDocInboxService::markNoticed(const QString& mentionId) {
  if (noticedIds_.contains(mentionId)) return false;
  noticedIds_.insert(mentionId);
  noticedOrder_.append(mentionId);
  if (noticedOrder_.size() > noticeMemory) noticedIds_.remove(noticedOrder_.takeFirst());
  return true;
}

void CloudDocInboxService::startObservingActivation() {
  if (observingActivation_) return;
  observingActivation_ = observeAppActivation(this, [this] { handleActivation(); });
}

void CloudDocInboxService::handleActivation(const QDateTime& now) {
  if (!resumeGate_.shouldRefresh(now)) return;
  if (loadedOnce_) {
    reloadMentions();
    reloadShared();
  }
  Q_EMIT libraryPageNotice(QStringLiteral("resume"));
}

void CloudDocInboxService::resetForTenantSwitch() {
  gens_.bumpAll();
  setMentions({});
  setSharedDocs({});
  for (const List list : {List::mentions, List::shared}) {
    const ListFields& fields = fieldsOf(list);
    (this->*fields.setUnreadCount)(std::nullopt);
    (this->*fields.setLoading)(false);
    (this->*fields.setLoadingMore)(false);
    (this->*fields.setHasMore)(false);
    (this->*fields.setTotal)(0);
    (this->*fields.setError)(std::nullopt);
    this->*fields.page = 1;
  }
  noticedIds_.clear();
  noticedOrder_.clear();
  loadedOnce_ = false;
}
