#include "settings/web/SettingsWebAdapter.h"

#include "chat/voice/VoiceService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliTool.h"
#include "state/AppState.h"

#include <QJsonDocument>
#include <QTimer>

namespace {

const QString kLogTag = QStringLiteral("SettingsWeb");
const QString kSettingsLock = QStringLiteral("settings");
const QString kExportLock = QStringLiteral("diagnostics.export");

QString stringOr(const QJsonValue& value, const QString& fallback) {
  return value.isString() ? value.toString() : fallback;
}

}  // namespace

const QString SettingsWebAdapter::webChatFallbackKey = QStringLiteral("web_chat_native_fallback");
const QString SettingsWebAdapter::voiceSample = QStringLiteral("你好，我是你的语音助手。");

SettingsWebAdapter::SettingsWebAdapter(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  if (!env_.schedule)
    env_.schedule = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
}

SettingsWebAdapter::~SettingsWebAdapter() = default;

QString SettingsWebAdapter::keySnippet(const QString& secret, const QString& installerBaseURL) {
  return CliTools::installSnippet(secret, installerBaseURL) + QStringLiteral("\n\n") +
         CliTools::connectSnippet(CliTool::claudeCode);
}

OwnerStamp SettingsWebAdapter::accountKey() const {
  return env_.config.ownerStamp();
}

bool SettingsWebAdapter::isCurrent(const QString& page, const OwnerStamp& key) const {
  return !session_.page().isEmpty() && session_.page() == page && env_.config.ownsWork(key) &&
         page_->isVisible() && env_.state.isAuthenticated();
}

bool SettingsWebAdapter::resumesCurrent(const QString& page, const OwnerStamp& key,
                                        const QString& what) const {
  if (!env_.config.ownsWork(key))
    log(QStringLiteral("账号或团队已变化，丢弃先前的") + what + QStringLiteral("结果"));
  return isCurrent(page, key);
}

void SettingsWebAdapter::log(const QString& message) const {
  AppLogger::shared().log(kLogTag, message);
}

void SettingsWebAdapter::handleMessage(const QString& type, const QJsonObject& payload) {
  VELTO_EXPECT_MAIN_THREAD();
  const OwnerStamp key = accountKey();
  if (lastIdentity_ != key) {
    reset();
    lastIdentity_ = key;
  }
  if (session_.identity != key) {
    session_.reset();
    session_.identity = key;
  }
  Request request{type, stringOr(payload.value(QStringLiteral("requestId")), {}),
                  stringOr(payload.value(QStringLiteral("section")), section_), session_.page(),
                  key};
  const auto validated = session_.validateRequest(type, payload);
  if (!validated.isOk()) {
    refuse(request, validated.error().text);
    return;
  }
  request.page = validated.value();
  if (type == QLatin1String("settings.close") || type == QLatin1String("settings.suspend")) {
    reset();
    if (type == QLatin1String("settings.close")) page_->close();
    return;
  }
  if (!isCurrent(request.page, key)) return;

  if (type == QLatin1String("settings.unsubscribe")) {
    const QJsonValue named = payload.value(QStringLiteral("subscriptionId"));
    if (named.isString() && named.toString() == subscription_) {
      stopTimer();
      subscription_.clear();
    }
    answer(request, {{QStringLiteral("ok"), true},
                     {QStringLiteral("status"), QStringLiteral("succeeded")},
                     {QStringLiteral("message"), QString()}});
  } else if (type == QLatin1String("settings.subscribe") || type == QLatin1String("settings.get")) {
    subscribeOrGet(request);
  } else if (type == QLatin1String("settings.patch")) {
    patch(request, payload);
  } else if (type == QLatin1String("settings.action")) {
    runAction(request, payload);
  } else {
    refuse(request, QStringLiteral("未知设置消息"));
  }
}

void SettingsWebAdapter::subscribeOrGet(const Request& request) {
  const bool subscribe = request.type == QLatin1String("settings.subscribe");
  const bool needsHandshake = subscribe && request.page != handshakenPage_;
  qint64 generation = 0;
  if (subscribe) {
    generation = ++readGeneration_;
    stopTimer();
    subscription_.clear();
  }
  const auto stillCurrent = [page = request.page,
                             key = request.key](const SettingsWebAdapter& adapter) {
    return adapter.resumesCurrent(page, key, QStringLiteral("设置读取"));
  };
  loadSection(request.section, request.page, request.key,
              guarded(this, stillCurrent, [this, request, subscribe, needsHandshake, generation] {
                if (subscribe) {
                  if (readGeneration_ != generation) {
                    refuse(request, QStringLiteral("已有更新的设置读取请求，本次结果已丢弃"));
                    return;
                  }
                  section_ = request.section;
                  subscription_ = SettingsBridgeSession::newId();
                  sequence_ = 0;
                }
                const QJsonObject snapshot = buildSnapshot(request.section);
                if (subscribe)
                  lastSnapshot_ = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
                answer(request,
                       {{QStringLiteral("ok"), true},
                        {QStringLiteral("status"), QStringLiteral("succeeded")},
                        {QStringLiteral("message"), QString()},
                        {QStringLiteral("snapshot"), snapshot}},
                       needsHandshake);
                if (!subscribe) return;
                timer_ = new QTimer(this);
                timer_->setInterval(refreshIntervalMSecs);
                connect(timer_, &QTimer::timeout, this, &SettingsWebAdapter::pushChange);
                timer_->start();
              }));
}

std::optional<QString> SettingsWebAdapter::takeMutationTicket(const QString& lockKey) {
  if (mutationTickets_.contains(lockKey)) return std::nullopt;
  const QString ticket = SettingsBridgeSession::newId();
  mutationTickets_.insert(lockKey, ticket);
  return ticket;
}

void SettingsWebAdapter::releaseMutationTicket(const QString& lockKey, const QString& ticket) {
  if (mutationTickets_.value(lockKey) == ticket) mutationTickets_.remove(lockKey);
}

void SettingsWebAdapter::patch(const Request& request, const QJsonObject& payload) {
  const std::optional<QString> ticket = takeMutationTicket(kSettingsLock);
  if (!ticket) {
    refuse(request, QStringLiteral("该设置操作正在进行，请稍候再试"));
    return;
  }
  const auto refuseAndRelease = [&](const QString& text) {
    releaseMutationTicket(kSettingsLock, *ticket);
    refuse(request, text);
  };
  const QJsonValue expected = payload.value(QStringLiteral("expectedRevision"));
  const QJsonValue values = payload.value(QStringLiteral("values"));
  if (!expected.isString() || expected.toString() != sectionRevision(request.section) ||
      !values.isObject() || values.toObject().isEmpty()) {
    refuseAndRelease(QStringLiteral("设置已变化或参数无效，请刷新后保存"));
    return;
  }
  const QString failure = validatePatch(request.section, values.toObject());
  if (!failure.isEmpty()) {
    refuseAndRelease(failure);
    return;
  }
  if (isCurrent(request.page, request.key))
    answer(request, {{QStringLiteral("ok"), true},
                     {QStringLiteral("status"), QStringLiteral("succeeded")},
                     {QStringLiteral("message"), QStringLiteral("操作已完成")},
                     {QStringLiteral("snapshot"), buildSnapshot(request.section)}});
  releaseMutationTicket(kSettingsLock, *ticket);
}

void SettingsWebAdapter::runAction(const Request& request, const QJsonObject& payload) {
  const QJsonValue opValue = payload.value(QStringLiteral("op"));
  const QString lockKey =
      opValue.isString() && opValue.toString() == kExportLock ? kExportLock : kSettingsLock;
  const std::optional<QString> ticket = takeMutationTicket(lockKey);
  if (!ticket) {
    refuse(request, QStringLiteral("该设置操作正在进行，请稍候再试"));
    return;
  }
  const QJsonValue args = payload.value(QStringLiteral("args"));
  if (!opValue.isString() ||
      !SettingsBridgeSession::isActionAllowed(request.section, opValue.toString()) ||
      !args.isObject()) {
    releaseMutationTicket(lockKey, *ticket);
    refuse(request, QStringLiteral("此分类不支持该操作或参数格式无效"));
    return;
  }
  const QString op = opValue.toString();
  if (op == QLatin1String("browser.restore")) {
    const QJsonValue expected = payload.value(QStringLiteral("expectedRevision"));
    if (!expected.isString() || expected.toString() != sectionRevision(request.section)) {
      releaseMutationTicket(lockKey, *ticket);
      refuse(request, QStringLiteral("配置已变化，请刷新"));
      return;
    }
  }
  const QString operationId = SettingsBridgeSession::newId();
  operations_.append(QJsonObject{{QStringLiteral("operationId"), operationId},
                                 {QStringLiteral("op"), op},
                                 {QStringLiteral("section"), request.section},
                                 {QStringLiteral("state"), QStringLiteral("running")},
                                 {QStringLiteral("message"), QStringLiteral("正在处理")}});
  while (operations_.size() > maxOperations) operations_.removeFirst();

  const auto updateRecord = [](QJsonArray& records, const QString& id, const QString& state,
                               const QString& message) {
    for (qsizetype i = 0; i < records.size(); ++i) {
      QJsonObject record = records.at(i).toObject();
      if (record.value(QStringLiteral("operationId")).toString() != id) continue;
      record.insert(QStringLiteral("state"), state);
      record.insert(QStringLiteral("message"), message);
      records.replace(i, record);
      return;
    }
  };
  execute(op, args.toObject(), request.page, request.key,
          guarded(this, [this, request, lockKey, ticket = *ticket, operationId,
                         updateRecord](const SettingsActionOutcome& outcome) {
            SettingsWebAdapter& adapter = *this;
            const bool current =
                adapter.resumesCurrent(request.page, request.key, QStringLiteral("设置操作"));
            if (!outcome.isOk()) {
              if (current)
                updateRecord(adapter.operations_, operationId, QStringLiteral("unknown"),
                             QStringLiteral("操作失败或结果未知，请刷新核对，勿自动重试"));
              adapter.releaseMutationTicket(lockKey, ticket);
              adapter.refuse(request, outcome.error().text);
              return;
            }
            const SettingsActionResult& result = outcome.value();
            if (current) {
              updateRecord(adapter.operations_, operationId,
                           result.status == QLatin1String("accepted") ? QStringLiteral("running")
                                                                      : result.status,
                           result.message);
              QJsonObject fields{
                  {QStringLiteral("ok"), true},
                  {QStringLiteral("status"), result.status},
                  {QStringLiteral("message"), result.message},
                  {QStringLiteral("snapshot"), adapter.buildSnapshot(request.section)}};
              if (result.secret) {
                fields.insert(QStringLiteral("secret"), *result.secret);
                fields.insert(QStringLiteral("snippet"),
                              keySnippet(*result.secret, adapter.env_.cliInstallerBaseURL));
              }
              adapter.answer(request, fields);
            }
            adapter.releaseMutationTicket(lockKey, ticket);
          }));
}

void SettingsWebAdapter::answer(const Request& request, QJsonObject fields, bool needsHandshake) {
  QJsonObject payload = session_.identityJSON();
  payload.insert(QStringLiteral("requestId"), request.requestId);
  payload.insert(QStringLiteral("subscriptionId"), subscription_);
  payload.insert(QStringLiteral("sequence"), sequence_);
  for (auto it = fields.begin(); it != fields.end(); ++it) payload.insert(it.key(), it.value());
  page_->send(QStringLiteral("settings.result"), payload,
              [self = QPointer(this), needsHandshake, page = request.page, key = accountKey(),
               subscription = subscription_](bool delivered) {
                if (self)
                  self->handshakeReceipt(delivered, needsHandshake, page, key, subscription);
              });
}

void SettingsWebAdapter::refuse(const Request& request, const QString& text) {
  if (!isCurrent(request.page, request.key)) return;
  answer(request, {{QStringLiteral("ok"), false},
                   {QStringLiteral("status"), QStringLiteral("failed")},
                   {QStringLiteral("error"), text}});
}

void SettingsWebAdapter::handshakeReceipt(bool delivered, bool needsHandshake, const QString& page,
                                          const OwnerStamp& key, const QString& subscription) {
  if (!needsHandshake) return;
  if (!isCurrent(page, key) || subscription_ != subscription || subscription.isEmpty()) {
    log(QStringLiteral("握手回执已丢弃：页面、身份或订阅已变化"));
  } else if (delivered) {
    handshakenPage_ = page;
    log(QStringLiteral("设置握手完成，回执已送达当前页面"));
    page_->ready();
  } else {
    log(QStringLiteral("握手回执未送达，继续等待网页连接"));
  }
}

void SettingsWebAdapter::stopTimer() {
  delete timer_;
  timer_ = nullptr;
}

void SettingsWebAdapter::reset() {
  stopTimer();
  subscription_.clear();
  ++readGeneration_;
  session_.reset();
  env_.keys.setCreated(std::nullopt);
  if (env_.voice.speechOwner == this) env_.voice.stop();
  tenants_.clear();
  schedules_.clear();
  logLines_.clear();
  operations_ = {};
  queued_.reset();
  notices_.clear();
  revisionValues_.clear();
  revisionNumbers_.clear();
  installedApplications_.clear();
  mutationTickets_.clear();
}

void SettingsWebAdapter::pushChange() {
  const OwnerStamp key = accountKey();
  if (lastIdentity_ != key) {
    // Only a page that holds an identity has something to let go of; the reset leaves none,
    // so one owner change invalidates once.
    if (!session_.page().isEmpty()) {
      log(QStringLiteral("账号或团队已变化，设置页会话作废"));
      page_->send(QStringLiteral("settings.invalidated"), session_.identityJSON(), [](bool) {});
    }
    reset();
    return;
  }
  if (subscription_.isEmpty() || !isCurrent(session_.page(), key) ||
      mutationTickets_.contains(kSettingsLock))
    return;
  const QJsonObject snapshot = buildSnapshot(section_);
  const QByteArray bytes = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
  if (bytes == lastSnapshot_) return;
  lastSnapshot_ = bytes;
  ++sequence_;
  QJsonObject payload = session_.identityJSON();
  payload.insert(QStringLiteral("snapshot"), snapshot);
  payload.insert(QStringLiteral("subscriptionId"), subscription_);
  payload.insert(QStringLiteral("sequence"), sequence_);
  page_->send(QStringLiteral("settings.changed"), payload, [](bool) {});
}
