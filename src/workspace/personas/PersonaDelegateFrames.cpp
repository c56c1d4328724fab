#include "workspace/personas/PersonaDelegateFrames.h"

#include <QJsonValue>
#include <QStringList>

namespace {

std::optional<QString> nonEmptyString(const QJsonObject& frame, const QString& key) {
  const QJsonValue value = frame.value(key);
  if (value.isString() && !value.toString().isEmpty()) return value.toString();
  return std::nullopt;
}

QString trimmedOr(const QJsonValue& value, const QString& fallback) {
  const QString text = value.isString() ? value.toString().trimmed() : QString();
  return text.isEmpty() ? fallback : text;
}

const QString kUnavailableText = QStringLiteral(
    "服务端还没接上「替你办事」这一块，这里暂时用不了——不是你这边的问题，服务端上线后这一格会"
    "自己有内容。");

}  // namespace

const QStringList& personaTabs() {
  static const QStringList tabs = {"tasks",         "talk",      "teach",    "pelko",
                                   "delegate",      "today",     "calendar", "sources",
                                   "understanding", "workflows", "books",    "corpus"};
  return tabs;
}

std::optional<QString> personaFrameId(const QJsonObject& frame, const QString& key) {
  const QJsonValue value = frame.value(key);
  if (value.isString() && !value.toString().isEmpty()) return value.toString();
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number == double(qint64(number))) return QString::number(qint64(number));
  }
  return std::nullopt;
}

std::optional<PersonaDraftFrame> PersonaDraftFrame::parse(const QJsonObject& frame) {
  if (frame.value(QStringLiteral("type")).toString() != QLatin1String("persona_draft"))
    return std::nullopt;
  const std::optional<QString> draftId = personaFrameId(frame, QStringLiteral("draftId"));
  const std::optional<QString> matterId = personaFrameId(frame, QStringLiteral("matterId"));
  const std::optional<QString> tenant = nonEmptyString(frame, QStringLiteral("tenantCode"));
  if (!draftId || !matterId || !tenant) return std::nullopt;
  PersonaDraftFrame draft{*draftId, *matterId, *tenant};
  if (const QJsonValue kind = frame.value(QStringLiteral("kind")); kind.isString())
    draft.kind = kind.toString();
  draft.docTitle = nonEmptyString(frame, QStringLiteral("docTitle"));
  draft.actorName = nonEmptyString(frame, QStringLiteral("actorName"));
  draft.snippet = nonEmptyString(frame, QStringLiteral("snippet"));
  return draft;
}

QString PersonaDraftFrame::kindLabel() const {
  const QString k = kind.value_or(QString());
  if (k == QLatin1String("followup")) return QStringLiteral("追问");
  if (k == QLatin1String("feishu_dm")) return QStringLiteral("飞书私聊");
  if (k == QLatin1String("reply")) return QStringLiteral("回复");
  return QStringLiteral("草稿");
}

QString PersonaDraftFrame::notificationTitle() const {
  QString title = QStringLiteral("分身给你拟了一条") + kindLabel();
  if (docTitle) title += QStringLiteral("：《") + *docTitle + QStringLiteral("》");
  return title;
}

QString PersonaDraftFrame::notificationBody() const {
  const QString prefix =
      docTitle ? QStringLiteral("《") + *docTitle + QStringLiteral("》里") : QString();
  if (actorName && snippet)
    return prefix + *actorName + QStringLiteral("说：「") + *snippet + QStringLiteral("」");
  if (actorName) return prefix + *actorName + QStringLiteral(" 那件事，点开看草稿");
  if (snippet) return prefix + QStringLiteral("对方说：「") + *snippet + QStringLiteral("」");
  if (docTitle) return QStringLiteral("《") + *docTitle + QStringLiteral("》里的事，点开看草稿");
  return QStringLiteral("点开看草稿");
}

std::optional<PersonaTabNoticeFrame> PersonaTabNoticeFrame::parse(const QJsonObject& frame) {
  const QString type = frame.value(QStringLiteral("type")).toString();
  // The one tab-notice type and its default tab.
  if (type != QLatin1String("persona_talk")) return std::nullopt;
  const std::optional<QString> tenant = nonEmptyString(frame, QStringLiteral("tenantCode"));
  if (!tenant) return std::nullopt;
  PersonaTabNoticeFrame notice;
  notice.type = type;
  const QJsonValue tabValue = frame.value(QStringLiteral("tab"));
  const QString tab = tabValue.isString() ? tabValue.toString().trimmed().toLower() : QString();
  notice.tabFellBack = !personaTabs().contains(tab);
  notice.tab = notice.tabFellBack ? QStringLiteral("talk") : tab;
  notice.title = trimmedOr(frame.value(QStringLiteral("title")), QStringLiteral("分身找你"));
  notice.body =
      trimmedOr(frame.value(QStringLiteral("body")), QStringLiteral("点开看看它说了什么"));
  notice.tenantCode = *tenant;
  return notice;
}

std::optional<QString> personaNoticeSuppressReason(const QString& frameTenant,
                                                   const std::optional<QString>& currentTenant) {
  if (!currentTenant || currentTenant->isEmpty())
    return QStringLiteral("当前租户为空（没登录或配置还没读上来），不弹");
  if (*currentTenant != frameTenant)
    return QStringLiteral("帧属于租户 ") + frameTenant + QStringLiteral("，当前停在 ") +
           *currentTenant + QStringLiteral("，不弹（角标照刷）");
  return std::nullopt;
}

std::optional<PersonaDelegateFrameRoute> PersonaDelegateFrameRoute::parse(
    const QJsonObject& frame) {
  const QJsonValue type = frame.value(QStringLiteral("type"));
  if (!type.isString() || !type.toString().startsWith(QLatin1String("persona_")))
    return std::nullopt;
  if (std::optional<PersonaDraftFrame> draft = PersonaDraftFrame::parse(frame))
    return PersonaDelegateFrameRoute{*draft};
  if (std::optional<PersonaTabNoticeFrame> notice = PersonaTabNoticeFrame::parse(frame))
    return PersonaDelegateFrameRoute{*notice};
  return PersonaDelegateFrameRoute{
      Other{type.toString(), personaFrameId(frame, QStringLiteral("matterId"))}};
}

QString PersonaDelegateOutcome::description() const {
  switch (kind) {
    case Kind::ok:
      return QStringLiteral("ok");
    case Kind::queued:
      return QStringLiteral("queued");
    case Kind::unavailable:
      return QStringLiteral("unavailable: ") + message;
    case Kind::rejected:
      return QStringLiteral("rejected: ") + message;
    case Kind::noAnswer:
      return QStringLiteral("noAnswer: ") + message;
    case Kind::conflict:
      return QStringLiteral("conflict: ") + message;
    case Kind::acceptedUnclear:
      return QStringLiteral("acceptedUnclear: ") + message;
  }
  return QString();
}

PersonaDelegateOutcome PersonaDelegateOutcome::classify(std::optional<int> status,
                                                        const std::optional<QJsonObject>& answer) {
  using K = Kind;
  if (!status) return {K::noAnswer, {}, QStringLiteral("没连上服务端")};
  const int code = *status;
  std::optional<QString> m;
  if (answer) {
    const QJsonValue detail = answer->value(QStringLiteral("detail"));
    const QJsonValue inner = detail.toObject().value(QStringLiteral("message"));
    const QJsonValue msg = answer->value(QStringLiteral("msg"));
    if (detail.isString())
      m = detail.toString();
    else if (detail.isObject() && inner.isString())
      m = inner.toString();
    else if (msg.isString())
      m = msg.toString();
  }
  const auto refused = [&] {
    return m && !m->isEmpty() ? *m
                              : QStringLiteral("服务端拒绝了这次请求（HTTP ") +
                                    QString::number(code) + QStringLiteral("）");
  };
  const QString silent =
      QStringLiteral("服务端没给答复（HTTP ") + QString::number(code) + QStringLiteral("）");
  const QJsonObject payload = answer && answer->value(QStringLiteral("data")).isObject()
                                  ? answer->value(QStringLiteral("data")).toObject()
                                  : answer.value_or(QJsonObject());
  if (code == 404 && (!m || *m == QLatin1String("Not Found")))
    return {K::unavailable, {}, kUnavailableText};
  if (code == 404) return {K::rejected, {}, refused()};
  if (code == 408) return {K::noAnswer, {}, silent};
  if (code == 501) return {K::unavailable, {}, kUnavailableText};
  if (code >= 500) return {K::noAnswer, {}, silent};
  if (code == 200) {
    if (!answer) return {K::noAnswer, {}, QStringLiteral("服务端回了读不懂的内容")};
    const QJsonValue envelopeCode = answer->value(QStringLiteral("code"));
    if (envelopeCode.isDouble() && envelopeCode.toDouble() == double(envelopeCode.toInteger()) &&
        envelopeCode.toInteger() != 0) {
      const QJsonValue msg = answer->value(QStringLiteral("msg"));
      return {K::rejected,
              {},
              msg.isString() && !msg.toString().isEmpty()
                  ? msg.toString()
                  : QStringLiteral("服务端拒绝了这次请求（code=") +
                        QString::number(envelopeCode.toInteger()) + QStringLiteral("）")};
    }
    if (payload.value(QStringLiteral("available")) == QJsonValue(false)) {
      const QJsonValue message = payload.value(QStringLiteral("message"));
      return {
          K::unavailable,
          {},
          message.isString() && !message.toString().isEmpty()
              ? message.toString()
              : QStringLiteral("暂时认不出你是谁。分身跟人走、不分公司，但认不出人的时候不会给你"
                               "看任何材料——请重新登录或稍后重试。")};
    }
    return {K::ok, payload, {}};
  }
  if (code == 202) {
    const QJsonValue state = payload.value(QStringLiteral("status"));
    if (state.toString() == QLatin1String("queued")) return {K::queued, {}, {}};
    return {K::acceptedUnclear,
            {},
            QStringLiteral("服务端收下了这次请求，但没说结果（HTTP 202，") +
                (state.isString() ? QStringLiteral("status=") + state.toString()
                                  : QStringLiteral("没有 status")) +
                QStringLiteral("）")};
  }
  if (code == 409)
    return {K::conflict,
            {},
            m && !m->isEmpty() ? *m : QStringLiteral("这份草稿此刻已经不能这么做了（HTTP 409）")};
  return {K::rejected, {}, refused()};
}

bool PersonaResumeGate::shouldRefresh(const QDateTime& now) {
  if (!sawLaunchActivation) {
    sawLaunchActivation = true;
    return false;
  }
  if (lastPushAt && lastPushAt->msecsTo(now) < 2000) return false;
  lastPushAt = now;
  return true;
}
