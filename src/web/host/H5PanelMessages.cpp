// The page messages of the H5 preview panel: the page's own close and a live report's
// "publish" and "handoff".
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "state/BubbleColor.h"
#include "web/LiveReportLinks.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/WebView.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

void logLive(const QString& message) {
  AppLogger::shared().log(QStringLiteral("H5Live"), message, AppLogger::Level::info);
}

}  // namespace

void H5PanelCoordinator::closePanel() {
  const H5PanelEnvironment& env = env_;
  if (env.containerEnabled && env.containerEnabled()) {
    env.tabs->closeReportTab(owner);
    return;
  }
  const std::optional<QString> session = env.chat->currentSessionId();
  env.appState->clearPreviewPanel();
  if (session) env.sessions->forgetPreviewPanel(*session);
}

void H5PanelCoordinator::handleLiveMessage(const ScriptMessage& message) {
  const H5PanelEnvironment& env = env_;
  const std::optional<QUrl> page = message.webView && message.webView->currentURL().isValid()
                                       ? std::optional(message.webView->currentURL())
                                       : std::nullopt;
  if (!message.isMainFrame || !page ||
      !H5PanelWebView::isLiveReportPage(*page, env.apiBaseText())) {
    logLive(QStringLiteral("⚠️ 拒绝 veltoLive 消息：不是主框架实时报告页 url=") +
            (page ? page->path() : QStringLiteral("nil")));
    return;
  }
  const std::optional<LiveReportLinks::LiveMessage> parsed =
      LiveReportLinks::parseLiveMessage(message.body);
  if (!parsed) {
    // Its values may be what the user typed in the page: its length and tag only.
    logLive(QStringLiteral("⚠️ 拒绝 veltoLive 消息：载荷不合法 body ") +
            LoggedText::typed(JsonRead::logText(message.body)));
    return;
  }
  if (parsed->action == LiveReportLinks::LiveAction::publish) {
    publishShare(parsed->reportIds, *page);
  } else {
    const QStringList ids = parsed->reportIds;
    const QUrl url = *page;
    QMetaObject::invokeMethod(
        this, [this, ids, url] { handoffToChat(ids, url); }, Qt::QueuedConnection);
  }
}

void H5PanelCoordinator::publishShare(const QStringList& ids, const QUrl& page) {
  const QString text = LiveReportLinks::publishText(ids);
  logLive(QStringLiteral("点击生成分享页 ids=") + ids.join(QLatin1Char(',')) +
          QStringLiteral(" path=") + page.path());
  QMetaObject::invokeMethod(
      this, [this, text] { sendIntoChat(text); }, Qt::QueuedConnection);
}

void H5PanelCoordinator::sendIntoChat(const QString& text) {
  const H5PanelEnvironment& env = env_;
  const auto send = [&env, text](const QString& session) {
    if (env.chat->isLocalAgentSession(session))
      env.chat->sendToLocalAgent(text);
    else
      env.chat->sendToServerAgent(text);
  };
  const auto failed = [&env] {
    env.appState->showBubble(QStringLiteral("新建会话失败，这句没发出去"), BubbleColor::error, 3);
    logLive(QStringLiteral("⚠️ 生成分享页未发出：ensureSession 失败"));
  };
  const std::optional<QString> session = env.chat->currentSessionId();
  if (session) {
    send(*session);
    return;
  }
  env.appState->keepDraftThroughSessionChange();
  // The environment lives as long as the app's services, beyond this page.
  env.sessions->createConversation([&env, send, failed](bool created) {
    const std::optional<QString> made = env.chat->currentSessionId();
    if (created && made) {
      send(*made);
    } else {
      failed();
    }
  });
}

void H5PanelCoordinator::handoffToChat(const QStringList& ids, const QUrl& page) {
  const H5PanelEnvironment& env = env_;
  const std::optional<QString> session = env.chat->currentSessionId();
  const std::optional<QUrl> link =
      LiveReportLinks::handoffURL(QJsonArray::fromStringList(ids), session);
  if (!link) {
    logLive(QStringLiteral("⚠️ 转到普通对话未发出：没有当前会话 ids=") +
            ids.join(QLatin1Char(',')));
    env.appState->showBubble(QStringLiteral("找不到这份报告所在的会话，没能转过去"),
                             BubbleColor::warning, 3);
    return;
  }
  logLive(QStringLiteral("点击转到普通对话 ids=") + ids.join(QLatin1Char(',')) +
          QStringLiteral(" from=") + session->left(8) + QStringLiteral(" path=") + page.path());
  env.links->routeAppLink(*link);
}
