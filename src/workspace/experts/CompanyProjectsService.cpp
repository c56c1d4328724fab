#include "workspace/experts/CompanyProjectsService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceResponse.h"
#include "chat/sessions/NativeRequest.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>

namespace {

const QString kCompanyProjectsTag = QStringLiteral("CompanyProjects");

void projectsLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(kCompanyProjectsTag, message, level);
}

const QHash<QString, CompanyProjectStatusStyle::Entry>& styleTable() {
  static const QHash<QString, CompanyProjectStatusStyle::Entry> table = {
      {"lead", {QStringLiteral("领先"), 0x1F7A4D, 0x3DDC84}},
      {"ok", {QStringLiteral("在轨"), 0x2FA36B, 0x5FD39A}},
      {"behind", {QStringLiteral("落后"), 0xE8762B, 0xFF9A4D}},
      {"nodata", {QStringLiteral("缺数"), 0x9AA0AD, 0x7F8BB0}},
      {"busy", {QStringLiteral("在忙没产出"), 0xD9A400, 0xFFD166}},
      {"stall", {QStringLiteral("停滞"), 0x8A8F9C, 0x8B93A8}},
      {"blocked", {QStringLiteral("受阻"), 0xE0432F, 0xFF6B5C}},
      {"fresh", {QStringLiteral("刚开始"), 0x8A5FD6, 0xC3A3FF}},
      {"not_started", {QStringLiteral("未开始"), 0xC3C7D1, 0x4B5370}},
      {"no_container", {QStringLiteral("无工作间"), 0xB3B8C4, 0x5C6480}},
      {"unknown", {QStringLiteral("待量"), 0xC3C7D1, 0x4B5370}},
      {"ended", {QStringLiteral("已结束"), 0x6B7280, 0x9AA3B8}},
      {"ended_achieved", {QStringLiteral("达成"), 0x1F6B45, 0x3DDC84}},
      {"ended_missed", {QStringLiteral("未达成"), 0xB4530A, 0xFF9A4D}},
  };
  return table;
}

std::optional<QJsonObject> objectOf(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

bool isNonEmptyString(const QJsonValue& value) {
  return value.isString() && !value.toString().isEmpty();
}

// The envelope's "data" when "code" is the integer 0.
std::optional<QJsonObject> envelopeData(const QJsonObject& root) {
  const QJsonValue code = root.value(QStringLiteral("code"));
  if (!code.isDouble() || code.toDouble() != 0) return std::nullopt;
  const QJsonValue data = root.value(QStringLiteral("data"));
  if (!data.isObject()) return std::nullopt;
  return data.toObject();
}

}  // namespace

QString CompanyProjectStatusStyle::label(const QString& status,
                                         const std::optional<QString>& kind) {
  if (status == QLatin1String("ok") && kind == QStringLiteral("process"))
    return QStringLiteral("推进中");
  const auto it = styleTable().constFind(status);
  return it == styleTable().cend() ? status : it->label;
}

quint32 CompanyProjectStatusStyle::color(const QString& status, bool dark) {
  auto it = styleTable().constFind(status);
  if (it == styleTable().cend()) it = styleTable().constFind(QStringLiteral("unknown"));
  return dark ? it->dark : it->light;
}

CompanyProjectsService::CompanyProjectsService(ServiceEndpoint& endpoint,
                                               QNetworkAccessManager& session, QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session) {}

void CompanyProjectsService::refresh(const QString& trigger) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/goals/my-projects"));
  if (!url) {
    setState(CompanyProjectsOutcome::failedWith(QStringLiteral("接口地址非法")));
    return;
  }
  const Asked asked{config_ ? config_->ownerStamp() : OwnerStamp{}, generation_};
  setIsLoading(true);
  projectsLog(QStringLiteral("拉公司项目 trigger=") + trigger);
  fetchOverdue(asked);
  NativeRequest::send(session_, endpoint_, "GET", *url, std::nullopt,
                      guarded(this, [this, asked](const ServiceResponse& response) {
                        applyProjects(
                            parseProjects(response.status, response.body, response.transportError),
                            asked);
                      }));
}

CompanyProjectsOutcome CompanyProjectsService::parseProjects(
    int status, const QByteArray& body, const std::optional<QString>& transportError) {
  using Outcome = CompanyProjectsOutcome;
  if (transportError)
    return Outcome::failedWith(QStringLiteral("网络不通（") + *transportError +
                               QStringLiteral("）"));
  const std::optional<QJsonObject> root = objectOf(body);
  if (status == 200) {
    if (!root) return Outcome::failedWith(QStringLiteral("响应不是 JSON"));
    const std::optional<QJsonObject> data = envelopeData(*root);
    if (!data) return Outcome::failedWith(QStringLiteral("响应信封不对（code≠0 或缺 data）"));
    const QJsonValue items = data->value(QStringLiteral("items"));
    if (!items.isArray()) return Outcome::failedWith(QStringLiteral("响应缺 items"));
    CompanyProjects projects;
    int malformed = 0;
    for (const QJsonValue& element : items.toArray()) {
      const QJsonObject row = element.toObject();
      if (!element.isObject() || !isNonEmptyString(row.value(QStringLiteral("id"))) ||
          !isNonEmptyString(row.value(QStringLiteral("status")))) {
        ++malformed;
        continue;
      }
      CompanyProject project;
      project.id = row.value(QStringLiteral("id")).toString();
      project.status = row.value(QStringLiteral("status")).toString();
      const QJsonValue title = row.value(QStringLiteral("title"));
      const QJsonValue code = row.value(QStringLiteral("code"));
      project.title = isNonEmptyString(title) ? title.toString()
                      : code.isString()       ? code.toString()
                                              : project.id;
      if (const QJsonValue kind = row.value(QStringLiteral("kind")); kind.isString())
        project.kind = kind.toString();
      if (const QJsonValue unread = row.value(QStringLiteral("unread_mentions")); unread.isDouble())
        project.unreadMentions = qint64(unread.toDouble());
      projects.append(project);
    }
    if (malformed > 0)
      return Outcome::failedWith(QStringLiteral("有 ") + QString::number(malformed) +
                                 QStringLiteral(" 行缺 id/status"));
    return Outcome::listed(projects);
  }
  std::optional<QString> message;
  std::optional<QString> reason;
  if (root) {
    const QJsonValue detail = root->value(QStringLiteral("detail"));
    if (detail.isObject() && detail.toObject().value(QStringLiteral("message")).isString())
      message = detail.toObject().value(QStringLiteral("message")).toString();
    const QJsonValue data = root->value(QStringLiteral("data"));
    if (data.isObject() && data.toObject().value(QStringLiteral("reason")).isString())
      reason = data.toObject().value(QStringLiteral("reason")).toString();
  }
  if (status == 403 && message == QStringLiteral("no_goal_access")) return Outcome::noGoalAccess();
  return Outcome::failedWith(QStringLiteral("HTTP ") + QString::number(status) + QLatin1Char(' ') +
                             message.value_or(reason.value_or(QStringLiteral("无错误码"))));
}

bool CompanyProjectsService::stillOwns(const Asked& asked) const {
  return asked.generation == generation_ && (!config_ || config_->ownsWork(asked.owner));
}

void CompanyProjectsService::applyProjects(const CompanyProjectsOutcome& outcome,
                                           const Asked& asked) {
  using Kind = CompanyProjectsOutcome::Kind;
  if (!stillOwns(asked)) {
    projectsLog(QStringLiteral("丢弃切租户前发出的公司项目响应"), AppLogger::Level::warn);
    return;
  }
  setIsLoading(false);
  if (outcome.kind == Kind::failed && state() && state()->kind != Kind::failed) {
    projectsLog(QStringLiteral("刷新公司项目失败，保留上一次的列表：") + outcome.failure,
                AppLogger::Level::warn);
    return;
  }
  setState(outcome);
  switch (outcome.kind) {
    case Kind::failed:
      projectsLog(QStringLiteral("公司项目查不到：") + outcome.failure +
                      QStringLiteral("（段里画「暂时查不到」，不当成没有）"),
                  AppLogger::Level::warn);
      break;
    case Kind::noAccess:
      projectsLog(QStringLiteral("公司项目 403 no_goal_access：这个人没有公司目标权限，段不画"));
      break;
    case Kind::items: {
      const qsizetype withMentions =
          std::count_if(outcome.items.cbegin(), outcome.items.cend(),
                        [](const CompanyProject& p) { return p.unreadMentions.has_value(); });
      projectsLog(QStringLiteral("拉到公司项目 n=") + QString::number(outcome.items.size()) +
                  QStringLiteral(" unread_mentions在场=") + QString::number(withMentions) +
                  QLatin1Char('/') + QString::number(outcome.items.size()));
      break;
    }
  }
}

void CompanyProjectsService::fetchOverdue(const Asked& asked) {
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/goals/my-todos"));
  if (!url) return;
  NativeRequest::send(session_, endpoint_, "GET", *url, std::nullopt,
                      guarded(this, [this, asked](const ServiceResponse& response) {
                        if (response.transportError)
                          return applyOverdue(std::nullopt, *response.transportError, asked);
                        applyOverdue(parseOverdue(response.status, response.body),
                                     QStringLiteral("HTTP ") + QString::number(response.status),
                                     asked);
                      }));
}

std::optional<qint64> CompanyProjectsService::parseOverdue(int status, const QByteArray& body) {
  if (status != 200) return std::nullopt;
  const std::optional<QJsonObject> root = objectOf(body);
  if (!root) return std::nullopt;
  const std::optional<QJsonObject> data = envelopeData(*root);
  if (!data) return std::nullopt;
  const QJsonValue counts = data->value(QStringLiteral("counts"));
  if (!counts.isObject()) return std::nullopt;
  const QJsonValue overdue = counts.toObject().value(QStringLiteral("overdue"));
  if (!overdue.isDouble()) return std::nullopt;
  const double value = std::trunc(overdue.toDouble());
  if (value < 0) return std::nullopt;
  return qint64(value);
}

void CompanyProjectsService::applyOverdue(const std::optional<qint64>& count, const QString& why,
                                          const Asked& asked) {
  if (!stillOwns(asked)) return;
  setOverdueTodos(count);
  if (count)
    projectsLog(QStringLiteral("待办逾期 n=") + QString::number(*count));
  else
    projectsLog(QStringLiteral("待办计数拿不到（") + why + QStringLiteral("），不画逾期角标"));
}

CompanyProjectsOutcome CompanyProjectsService::outcome() const {
  if (state() && state()->kind == CompanyProjectsOutcome::Kind::items && !state()->items.isEmpty())
    return *state();
  if (state() && state()->kind == CompanyProjectsOutcome::Kind::failed) return *state();
  return CompanyProjectsOutcome::noGoalAccess();
}

void CompanyProjectsService::resetForTenantSwitch() {
  VELTO_EXPECT_MAIN_THREAD();
  ++generation_;
  setState(std::nullopt);
  setIsLoading(false);
  setOverdueTodos(std::nullopt);
}

QString CompanyProjectsService::projectPath(const QString& projectId) {
  return QStringLiteral("/projects/") +
         QString::fromUtf8(QUrl::toPercentEncoding(projectId, "!$&'()*+,;=:@"));
}
