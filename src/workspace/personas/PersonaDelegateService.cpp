#include "workspace/personas/PersonaDelegateService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "state/AppState.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

namespace {

const QString kDelegateTag = QStringLiteral("PersonaDelegate");
const QString kPrefix = QStringLiteral("/client/persona/delegate");

void delegateLogLine(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(kDelegateTag, message, level);
}

// Letters and digits of any script and "-._~" stay; everything else is percent-encoded as UTF-8.
QString encodeRouteId(const QString& id) {
  QString out;
  for (qsizetype i = 0; i < id.size(); ++i) {
    const bool pair = id.at(i).isHighSurrogate() && i + 1 < id.size();
    const QString unit = id.mid(i, pair ? 2 : 1);
    const char32_t code =
        pair ? QChar::surrogateToUcs4(id.at(i), id.at(i + 1)) : id.at(i).unicode();
    if (pair) ++i;
    if (QChar::isLetterOrNumber(code) || code == U'-' || code == U'.' || code == U'_' ||
        code == U'~') {
      out += unit;
      continue;
    }
    for (const char byte : unit.toUtf8())
      out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

// The frame's "type" as the warning shows it.
QString typeText(const QJsonValue& type) {
  if (type.isString()) return type.toString();
  if (type.isDouble()) return QString::number(type.toDouble());
  if (type.isBool()) return type.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return QStringLiteral("-");
}

// Frame texts go into a notification body that the desktop may render as markup.
QString plainBody(const QString& text) {
  return text.toHtmlEscaped();
}

}  // namespace

PersonaDelegateService::PersonaDelegateService(ServiceEndpoint& endpoint,
                                               QNetworkAccessManager& session,
                                               const ConfigManager& config, AppState& state,
                                               QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session), config_(config), state_(state) {}

QList<PortState> PersonaDelegateService::ports() const {
  return {notices_.state(), window_.state(), launcher_.state()};
}

void PersonaDelegateService::handleFrame(const QJsonObject& frame) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<PersonaDelegateFrameRoute> route = PersonaDelegateFrameRoute::parse(frame);
  if (!route) {
    delegateLogLine(QStringLiteral("不是分身帧却递进来了 type=") +
                        typeText(frame.value(QStringLiteral("type"))) + QStringLiteral("，忽略"),
                    AppLogger::Level::warn);
    return;
  }
  refreshBadgeLater();
  if (const std::optional<QJsonObject> payload = changedPayload(frame))
    Q_EMIT personaChanged(*payload);
  if (const auto* draft = std::get_if<PersonaDraftFrame>(&route->value)) {
    if (const std::optional<QString> reason =
            personaNoticeSuppressReason(draft->tenantCode, config_.tenantCode())) {
      delegateLogLine(QStringLiteral("persona_draft 不弹通知：") + *reason +
                          QStringLiteral(" draft=") + draft->draftId,
                      AppLogger::Level::warn);
      return;
    }
    if (noticedDrafts_.contains(draft->draftId)) {
      delegateLogLine(QStringLiteral("这份草稿已经弹过通知，不重复 draft=") + draft->draftId);
      return;
    }
    noticedDrafts_.insert(draft->draftId);
    postDraft(*draft);
    return;
  }
  if (const auto* notice = std::get_if<PersonaTabNoticeFrame>(&route->value)) {
    handleTabNotice(*notice);
    return;
  }
  const auto& other = std::get<PersonaDelegateFrameRoute::Other>(route->value);
  delegateLogLine(QStringLiteral("分身帧 type=") + other.type +
                      QStringLiteral(" 不弹通知（不认识这一型或形状不对），已刷角标 matter=") +
                      other.matterId.value_or(QStringLiteral("-")),
                  AppLogger::Level::warn);
}

void PersonaDelegateService::postDraft(const PersonaDraftFrame& draft) {
  notices_->postDraft(draft.notificationTitle(), plainBody(draft.notificationBody()), draft.draftId,
                      draft.matterId, draft.tenantCode);
}

void PersonaDelegateService::handleTabNotice(const PersonaTabNoticeFrame& notice) {
  if (notice.tabFellBack)
    delegateLogLine(
        notice.type + QStringLiteral(" 帧的 tab 缺席或认不出来，点开落默认页签 ") + notice.tab,
        AppLogger::Level::warn);
  if (const std::optional<QString> reason =
          personaNoticeSuppressReason(notice.tenantCode, config_.tenantCode())) {
    delegateLogLine(notice.type + QStringLiteral(" 不弹通知：") + *reason, AppLogger::Level::warn);
    return;
  }
  notices_->postTalk(notice.tab, notice.tenantCode, notice.title, plainBody(notice.body));
}

std::optional<QJsonObject> PersonaDelegateService::changedPayload(const QJsonObject& frame) {
  const QString type = frame.value(QStringLiteral("type")).toString();
  QJsonObject payload;
  if (type == QLatin1String("persona_draft"))
    payload.insert(QStringLiteral("kind"), QStringLiteral("draft"));
  else if (type == QLatin1String("persona_send_result"))
    payload.insert(QStringLiteral("kind"), QStringLiteral("send_result"));
  else
    return std::nullopt;
  for (const QString& key : {QStringLiteral("matterId"), QStringLiteral("draftId")})
    if (const std::optional<QString> id = personaFrameId(frame, key)) payload.insert(key, *id);
  return payload;
}

void PersonaDelegateService::refreshBadgeLater() {
  QTimer::singleShot(0, this, [this] { refreshBadge(generation_); });
}

void PersonaDelegateService::refreshBadge(int generation) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString path = QStringLiteral("/board/badge");
  const std::optional<QUrl> url = endpoint_.restURL(kPrefix + path);
  if (!url) return;  // rejected, not logged, and dropped like every failure
  // The default cache policy, and longer to wait than the conversation calls.
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url), badgeTimeout,
      // A reply that outlived its service (the app closing) is dropped unheard.
      guarded(this, [this, generation, path](const ServiceResponse& response) {
        if (response.transportError) {
          delegateLogLine(QStringLiteral("GET ") + path + QStringLiteral(" 没拿到答复：") +
                              *response.transportError,
                          AppLogger::Level::warn);
          return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        const std::optional<QJsonObject> answer =
            document.isObject() ? std::optional(document.object()) : std::nullopt;
        const std::optional<int> status =
            response.status > 0 ? std::optional(response.status) : std::nullopt;
        const PersonaDelegateOutcome outcome = PersonaDelegateOutcome::classify(status, answer);
        if (outcome.kind != PersonaDelegateOutcome::Kind::ok)
          delegateLogLine(QStringLiteral("GET ") + path + QStringLiteral(" → HTTP ") +
                              (status ? QString::number(*status) : QStringLiteral("-")) +
                              QLatin1Char(' ') + outcome.description(),
                          AppLogger::Level::warn);
        if (generation_ != generation) return;
        if (outcome.kind != PersonaDelegateOutcome::Kind::ok) return;
        const QJsonValue total = outcome.payload.value(QStringLiteral("total"));
        const bool integral = total.isDouble() && total.toDouble() == double(total.toInteger());
        if (!total.isUndefined() && !total.isNull() && !integral) {
          delegateLogLine(QStringLiteral("角标 回来的内容形状不对，解不出来"),
                          AppLogger::Level::warn);
          return;
        }
        setBadgeTotal(integral ? std::optional(total.toInteger()) : std::nullopt);
        applyDockBadge();
      }));
}

void PersonaDelegateService::applyDockBadge() {
  const std::optional<qint64> total = badgeTotal();
  if (total && *total >= 1) {
    launcher_->show(*total);
    delegateLogLine(QStringLiteral("Dock 角标 ") + QString::number(*total));
  } else {
    launcher_->show(std::nullopt);
    delegateLogLine(QStringLiteral("Dock 角标 不画（缺席或 0）"));
  }
}

void PersonaDelegateService::startObservingActivation() {
  if (observingActivation_) return;
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  observingActivation_ = true;
  connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) return;
    QTimer::singleShot(0, this, [this] { handleActivation(); });
  });
}

void PersonaDelegateService::handleActivation(const QDateTime& now) {
  if (!resumeGate_.shouldRefresh(now)) return;
  refreshBadge(generation_);
  Q_EMIT personaChanged(QJsonObject{{QStringLiteral("kind"), QStringLiteral("resume")}});
}

void PersonaDelegateService::openPersonaPage(const QString& route) {
  window_->openMainWindow();
  state_.closeAllCenters();
  state_.setSelfPersonaWebPath(route);
  state_.setShowingSelfPersona(true);
  state_.webPages()->openPersonaPage(route);
}

void PersonaDelegateService::openMatter(const QString& matterId, bool fromDeepLink) {
  const QString route = matterRoute(matterId);
  delegateLogLine(QStringLiteral("PERSONA-MATTER 定位 matter=") + matterId +
                  QStringLiteral(" from=") +
                  (fromDeepLink ? QStringLiteral("deeplink") : QStringLiteral("notification")) +
                  QStringLiteral(" → 内嵌页 ") + route);
  openPersonaPage(route);
  refreshBadgeLater();
}

std::optional<QString> PersonaDelegateService::routeForTab(const std::optional<QString>& tab) {
  QString t = tab.value_or(QString()).trimmed().toLower();
  if (t.isEmpty()) return QStringLiteral("/persona");
  if (t == QLatin1String("authorized"))
    return QStringLiteral("/persona?tab=delegate&view=settings#approval");
  if (t == QLatin1String("criteria"))
    return QStringLiteral("/persona?tab=understanding#principles");
  if (!personaTabs().contains(t)) {
    if (t != QLatin1String("habits")) return std::nullopt;
    t = QStringLiteral("understanding");
  }
  if (t == QLatin1String("tasks")) return QStringLiteral("/persona");
  if (t == QLatin1String("delegate")) return QStringLiteral("/persona?tab=delegate&view=settings");
  return QStringLiteral("/persona?tab=") + t;
}

QString PersonaDelegateService::matterRoute(const QString& matterId) {
  const QString id = matterId.trimmed();
  if (id.isEmpty()) return QStringLiteral("/persona?tab=tasks");
  return QStringLiteral("/persona?tab=tasks&matter=") + encodeRouteId(id);
}

QString PersonaDelegateService::assistantTasksRoute(const std::optional<QString>& taskId) {
  const QString id = taskId.value_or(QString()).trimmed();
  if (id.isEmpty()) return QStringLiteral("/persona?tab=pelko");
  return QStringLiteral("/persona?tab=pelko&task=") + encodeRouteId(id);
}
