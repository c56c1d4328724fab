#include "web/sidepanel/SidePanelTabActions.h"

#include "core/AppLogger.h"
#include "core/EnumRawText.h"
#include "core/RedactURLForLog.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace SidePanelProtocol {

namespace {

constexpr qsizetype kMaxKeyLength = 512;

void tabLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("SidePanel"), message, level);
}

QJsonObject openRefused(Reason reason) {
  return {{QStringLiteral("ok"), false},
          {QStringLiteral("opened"), false},
          {QStringLiteral("reason"), rawValue(reason)},
          {QStringLiteral("error"), QStringLiteral("open_panel_tab 未打开（") + rawValue(reason) +
                                        QStringLiteral("）：服务端派发动作，不要重试")}};
}

QJsonObject closeRefused(Reason reason) {
  return {{QStringLiteral("ok"), false},
          {QStringLiteral("closed"), false},
          {QStringLiteral("reason"), rawValue(reason)},
          {QStringLiteral("error"),
           QStringLiteral("close_panel_tab 未关闭（") + rawValue(reason) + QStringLiteral("）")}};
}

std::optional<QString> nonEmptyString(const QJsonObject& payload, const QString& name) {
  const QJsonValue value = payload.value(name);
  if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
  return value.toString();
}

bool isMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs `work` on the main thread and waits for the reply it delivers (now or later, once),
// at most `deadline`; work that has not started by then is dropped. On the main thread it runs
// in place and answers `pending` unless it delivered at once.
using Deliver = std::function<void(const QJsonObject&)>;
QJsonObject onMainThread(const std::function<void(const Deliver&)>& work,
                         std::chrono::milliseconds deadline, const QJsonObject& pending,
                         const QJsonObject& busy) {
  struct Box {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<QJsonObject> reply;
    bool abandoned = false;
  };
  const auto box = std::make_shared<Box>();
  const Deliver deliver = [box](const QJsonObject& reply) {
    const std::lock_guard guard(box->lock);
    if (box->reply) return;
    box->reply = reply;
    box->ready.notify_all();
  };
  if (isMainThread()) {
    work(deliver);
    const std::lock_guard guard(box->lock);
    return box->reply.value_or(pending);
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return busy;
  QMetaObject::invokeMethod(
      app,
      [box, work, deliver] {
        {
          const std::lock_guard guard(box->lock);
          if (box->abandoned) return;
        }
        work(deliver);
      },
      Qt::QueuedConnection);
  std::unique_lock guard(box->lock);
  if (!box->ready.wait_for(guard, deadline, [&] { return box->reply.has_value(); })) {
    box->abandoned = true;
    return busy;
  }
  return *box->reply;
}

QString defaultTitle(SidePanelKind kind, const QUrl& url) {
  if (kind == SidePanelKind::report) return QStringLiteral("报告页");
  if (kind == SidePanelKind::cloudPC) return QStringLiteral("云电脑");
  return url.host().isEmpty() ? QStringLiteral("网页") : url.host();
}

constexpr EnumRawText::Table<Reason, 10> reasonRawValues = {{
    {Reason::untrustedOrigin, "untrusted_origin"},
    {Reason::noSidePanel, "no_side_panel"},
    {Reason::tabLimit, "tab_limit"},
    {Reason::unsupportedKind, "unsupported_kind"},
    {Reason::invalidPayload, "invalid_payload"},
    {Reason::tabNotFound, "tab_not_found"},
    {Reason::tabNotWeb, "tab_not_web"},
    {Reason::originIsolation, "origin_isolation"},
    {Reason::closeDeclined, "close_declined"},
    {Reason::mainThreadBusy, "main_thread_busy"},
}};

}  // namespace

QString rawValue(Reason reason) {
  return EnumRawText::raw(reasonRawValues, reason);
}

std::optional<Reason> reasonFromRawValue(const QString& raw) {
  return EnumRawText::fromRaw(reasonRawValues, raw);
}

ParsedOpenTab parseOpenTabRequest(const QJsonObject& payload, const QString& apiBase,
                                  const PanelHosts& hosts) {
  const auto refuse = [](Reason reason) { return ParsedOpenTab{std::nullopt, reason}; };
  const QJsonValue key = payload.value(QStringLiteral("key"));
  if (!key.isString() || key.toString().isEmpty() || key.toString().size() > kMaxKeyLength)
    return refuse(Reason::invalidPayload);
  const std::optional<QString> kindText = nonEmptyString(payload, QStringLiteral("kind"));
  if (!kindText) return refuse(Reason::invalidPayload);
  const std::optional<QString> url = nonEmptyString(payload, QStringLiteral("url"));
  if (!url) return refuse(Reason::invalidPayload);
  const QJsonValue title = payload.value(QStringLiteral("title"));
  if (!title.isUndefined() && !title.isString()) return refuse(Reason::invalidPayload);
  const QJsonValue activate = payload.value(QStringLiteral("activate"));
  if (!activate.isUndefined() && !activate.isBool()) return refuse(Reason::invalidPayload);

  const std::optional<SidePanelKind> kind = SidePanelKinds::fromRawValue(*kindText);
  if (!kind || (*kind != SidePanelKind::report && *kind != SidePanelKind::web &&
                *kind != SidePanelKind::cloudPC))
    return refuse(Reason::unsupportedKind);
  const QString prefix = SidePanelKinds::rawValue(*kind) + u':';
  if (!key.toString().startsWith(prefix) || key.toString().size() <= prefix.size())
    return refuse(Reason::invalidPayload);

  const QUrl address(*url, QUrl::StrictMode);
  std::optional<QUrl> parsed;
  if (address.isValid() && !address.scheme().isEmpty()) parsed = address;
  const bool trusted = *kind == SidePanelKind::cloudPC
                           ? PanelOriginTier::isCloudPCView(parsed, apiBase)
                           : PanelOriginTier::isTrusted(parsed, apiBase, hosts);
  if (!trusted) return refuse(Reason::untrustedOrigin);

  return {OpenTabRequest{key.toString(), *kind, *url, title.toString(),
                         activate.isUndefined() || activate.toBool(),
                         nonEmptyString(payload, QStringLiteral("session_id"))},
          Reason::invalidPayload};
}

QJsonObject handleAction(const QString& action, const QJsonObject& payload,
                         const TabActionEnvironment& environment) {
  if (action == QLatin1String("open_panel_tab")) return openPanelTab(payload, environment);
  if (action == QLatin1String("close_panel_tab")) return closePanelTab(payload, environment);
  return {{QStringLiteral("ok"), false},
          {QStringLiteral("error"), QStringLiteral("unknown side panel action ") + action}};
}

QJsonObject openPanelTab(const QJsonObject& payload, const TabActionEnvironment& environment) {
  if (!environment.containerEnabled) {
    tabLog(QStringLiteral("⚠️ open_panel_tab：容器闸关着，回 no_side_panel"),
           AppLogger::Level::warn);
    return openRefused(Reason::noSidePanel);
  }
  const std::optional<ParsedOpenTab> parsed =
      parseOpenTabRequest(payload, environment.apiBase(), environment.hosts());
  if (!parsed->request) {
    const QJsonValue key = payload.value(QStringLiteral("key"));
    const QString keyText =
        key.isUndefined()
            ? QStringLiteral("nil")
            : (key.isString()
                   ? key.toString()
                   : QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("k"), key}})
                                           .toJson(QJsonDocument::Compact)));
    tabLog(QStringLiteral("⚠️ open_panel_tab 拒绝：") + rawValue(parsed->reason) +
               QStringLiteral(" key=") + keyText + QStringLiteral(" url=") +
               redactURLForLog(QUrl(payload.value(QStringLiteral("url")).toString())),
           AppLogger::Level::warn);
    return openRefused(parsed->reason);
  }
  const OpenTabRequest request = *parsed->request;
  return onMainThread(
      [environment, request](const Deliver& deliver) {
        const std::optional<QString> current = environment.neighbours->chat->currentSessionId();
        const std::optional<QString> target = request.sessionId ? request.sessionId : current;
        if (!target || target->isEmpty()) {
          tabLog(
              QStringLiteral(
                  "⚠️ open_panel_tab：没有可挂的会话（帧没带、当前也没有）"),
              AppLogger::Level::warn);
          deliver(openRefused(Reason::invalidPayload));
          return;
        }
        const bool elsewhere = request.sessionId && (!current || *current != *request.sessionId);
        SidePanelStore* const panel = environment.store();
        if (!panel) {
          deliver(openRefused(Reason::noSidePanel));
          return;
        }
        SidePanelStore& store = *panel;
        const QUrl url(request.url);
        std::optional<QString> token;
        if (PanelOriginTier::resolve(url, environment.apiBase(), environment.hosts()) ==
                PanelOriginTier::ownReport &&
            environment.platformToken)
          token = environment.platformToken();
        const QString title =
            request.title.isEmpty() ? defaultTitle(request.kind, url) : request.title;
        const PanelOwner owner = PanelOwner::session(*target);
        const SidePanelState::InsertResult inserted =
            store.mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
              return state.insert({request.key, request.kind, request.url, title,
                                   SidePanelOpener::server, token, false, request.activate},
                                  clock, store.canEvict());
            });
        if (!inserted.evicted.isEmpty()) {
          QStringList gone;
          for (const SidePanelTab& tab : inserted.evicted)
            gone << tab.id + u'(' + SidePanelKinds::rawValue(tab.kind) + u')';
          tabLog(owner.key() + QStringLiteral(" 满 ") + QString::number(SidePanelState::kTabLimit) +
                 QStringLiteral(" 个，淘汰 ") + gone.join(u','));
        }
        store.syncWebViewPool();
        const auto found = store.states().constFind(owner);
        const SidePanelTab* active =
            found == store.states().constEnd() ? nullptr : found->activeTab();
        const bool foreground = !elsewhere && found != store.states().constEnd() &&
                                found->visible && active && active->id == inserted.id;
        tabLog(QStringLiteral("open_panel_tab → ") + owner.key() + QStringLiteral(" tab=") +
               inserted.id + u' ' +
               (inserted.created ? QStringLiteral("新开") : QStringLiteral("替换")) +
               QStringLiteral(" key=") + request.key + QStringLiteral(" foreground=") +
               (foreground ? QStringLiteral("true") : QStringLiteral("false")) +
               QStringLiteral(" url=") + redactURLForLog(url));
        deliver({{QStringLiteral("ok"), true},
                 {QStringLiteral("opened"), true},
                 {QStringLiteral("tab_id"), inserted.id},
                 {QStringLiteral("foreground"), foreground}});
      },
      environment.mainThreadDeadline, openRefused(Reason::mainThreadBusy),
      openRefused(Reason::mainThreadBusy));
}

QJsonObject closePanelTab(const QJsonObject& payload, const TabActionEnvironment& environment) {
  if (!environment.containerEnabled) return closeRefused(Reason::noSidePanel);
  const std::optional<QString> key = nonEmptyString(payload, QStringLiteral("key"));
  if (!key) return closeRefused(Reason::invalidPayload);
  const std::optional<QString> named = nonEmptyString(payload, QStringLiteral("session_id"));
  return onMainThread(
      [environment, key = *key, named](const Deliver& deliver) {
        std::optional<QString> session = named;
        if (!session) session = environment.neighbours->chat->currentSessionId();
        if (!session || session->isEmpty()) {
          deliver(closeRefused(Reason::tabNotFound));
          return;
        }
        SidePanelStore* const panel = environment.store();
        if (!panel) {
          deliver(closeRefused(Reason::noSidePanel));
          return;
        }
        SidePanelStore& store = *panel;
        store.syncTenant();
        const PanelOwner owner = PanelOwner::session(*session);
        const auto found = store.states().constFind(owner);
        const SidePanelTab* tab =
            found == store.states().constEnd() ? nullptr : found->tabWithKey(key);
        if (!tab) {
          tabLog(QStringLiteral("close_panel_tab：") + owner.key() + QStringLiteral(" 没有 key=") +
                 key);
          deliver(closeRefused(Reason::tabNotFound));
          return;
        }
        const QString tabId = tab->id;
        store.closeTab(owner, tabId, [deliver, owner, tabId, key](bool closed) {
          if (!closed) {
            tabLog(QStringLiteral("close_panel_tab：") + owner.key() + QStringLiteral(" tab=") +
                   tabId + QStringLiteral(" 编辑器没关"));
            deliver(closeRefused(Reason::closeDeclined));
            return;
          }
          tabLog(QStringLiteral("close_panel_tab → ") + owner.key() + QStringLiteral(" tab=") +
                 tabId + QStringLiteral(" key=") + key);
          deliver({{QStringLiteral("ok"), true}, {QStringLiteral("closed"), true}});
        });
      },
      environment.mainThreadDeadline, closeRefused(Reason::closeDeclined),
      closeRefused(Reason::mainThreadBusy));
}

QByteArray encodeReply(const QJsonObject& reply) {
  const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
  return bytes.isEmpty() ? QByteArrayLiteral("{\"ok\":false}") : bytes;
}

}  // namespace SidePanelProtocol
