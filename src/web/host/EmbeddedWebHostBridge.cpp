// Pushes to the page and the page's bridge messages.
#include "web/host/EmbeddedWebHost.h"

#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "state/BubbleColor.h"
#include "ui/ThemeManager.h"
#include "web/BridgeMessage.h"
#include "web/host/WebView.h"

#include <QTimer>

std::optional<QString> EmbeddedWebHost::pushEvent(const QString& type, const QJsonObject& payload,
                                                  bool reloadIfNoReceiver, WebView* target,
                                                  Completion completion) {
  WebView* view = target ? target : webView_.data();
  if (!view) {
    if (completion) completion({}, false);
    return std::nullopt;
  }
  if (!isOnSite(view->currentURL())) {
    log(QStringLiteral("warn"),
        QStringLiteral("🔒 推 %1 时页面已不在%2源，丢弃").arg(type, site_.displayName));
    if (completion) completion({}, false);
    return std::nullopt;
  }
  ++outboundSeq_;
  const QString id = QStringLiteral("c-") + QString::number(outboundSeq_);
  const QString script = pushToPageScript(id, type, payload);
  QPointer<WebView> pushed(view);
  view->evaluate(
      script, guarded(this, [this, pushed, type, id, reloadIfNoReceiver,
                             completion](const QVariant& result) {
        if (result.typeId() == QMetaType::Bool && result.toBool()) {
          log(QStringLiteral("info"), QStringLiteral("桥推 %1 已送达").arg(type));
          if (completion) completion(id, true);
          return;
        }
        if (reloadIfNoReceiver) {
          if (pushed && isOnSite(pushed->currentURL())) {
            log(QStringLiteral("warn"),
                QStringLiteral("桥推 %1 无人接收（网页尚未发布内嵌版），回落刷新页面").arg(type));
            pushed->reloadPage();
          }
        } else {
          log(QStringLiteral("warn"),
              QStringLiteral("桥推 %1 无人接收（网页未装 __VELTO_WEB__），按约定不兜底").arg(type));
        }
        if (completion) completion(id, false);
      }));
  return id;
}

std::optional<QString> EmbeddedWebHost::pushEventToAllPages(const QString& type,
                                                            const QJsonObject& payload,
                                                            bool reloadIfNoReceiver) {
  const std::optional<QString> id = pushEvent(type, payload, reloadIfNoReceiver);
  QList<QPointer<QWidget>> visible;
  for (const QPointer<QWidget>& window : popupWindows_) {
    if (window && window->isVisible())
      visible << window;
    else if (window)
      window->deleteLater();  // closed by the user: its page would otherwise live on unseen
  }
  popupWindows_ = visible;
  for (const QPointer<QWidget>& window : visible) {
    if (auto* view = window->findChild<WebView*>()) {
      if (view != webView_) pushEvent(type, payload, reloadIfNoReceiver, view);
    }
  }
  return id;
}

void EmbeddedWebHost::pushThemeChanged() {
  if (!env_.themeManager) return;
  if (webView_) webView_->page()->setBackgroundColor(env_.themeManager->currentTheme().background);
  installIdentityScript(false);
  const auto theme =
      makeDesignWebTheme(env_.themeManager->currentTheme(), env_.themeManager->isDarkMode());
  if (!theme) {
    log(QStringLiteral("warn"),
        QStringLiteral("取不到任何一个角色色，本次不推主题（页面沿用它自己的配色）"));
    return;
  }
  QJsonObject payload = textPayload(theme->colors);
  payload.insert(QStringLiteral("mode"), theme->mode);
  pushEventToAllPages(QStringLiteral("theme.changed"), payload, false);
}

void EmbeddedWebHost::pushIdentityChange(const QString& type, const QJsonObject& payload) {
  installIdentityScript(false);
  pushEventToAllPages(type, payload, true);
}

void EmbeddedWebHost::forwardEvent(const QString& type, const QJsonObject& payload,
                                   const QString& fields) {
  if (!webView_) {
    log(QStringLiteral("info"), type + QStringLiteral(" 不转：") + site_.id +
                                    QStringLiteral(" 站的 webview 还没建 ") + fields);
    return;
  }
  forwardEventIfShown(type, payload, fields);
}

void EmbeddedWebHost::forwardEventIfShown(const QString& type, const QJsonObject& payload,
                                          const QString& fields) {
  if (!webView_) return;
  log(QStringLiteral("info"), QStringLiteral("桥转发 ") + type + QLatin1Char(' ') + fields);
  pushEvent(type, payload, false);
}

void EmbeddedWebHost::didReceiveScriptMessage(const ScriptMessage& message) {
  if (message.name != QLatin1String("veltoNative")) return;
  QTimer::singleShot(0, this, [this, message] { routeScriptMessage(message); });
}

void EmbeddedWebHost::routeScriptMessage(const ScriptMessage& message) {
  // The page's own address judges the message; the port counts too.
  const std::optional<QUrl> base = site_.base ? site_.base() : std::nullopt;
  const bool refused = !message.isMainFrame || message.originProtocol != QLatin1String("https") ||
                       !base || base->host().isEmpty() ||
                       base->host().toLower() != message.originHost ||
                       message.frameURL.port(443) != base->port(443);
  if (refused) {
    log(QStringLiteral("warn"),
        QStringLiteral("🔒 拒绝非%1源的桥请求 origin=%2://%3")
            .arg(site_.displayName, message.originProtocol, message.originHost));
    return;
  }
  // The settings page's own messages go to its bridge, only from the live page.
  if (site_.id == QLatin1String("settings") &&
      isSettingsPageLive(message.frameURL, message.webView.data()) &&
      env_.neighbours->settingsPage->take(message.body))
    return;
  const std::optional<BridgeRequest> request = decodeBridgeMessage(message.body);
  if (!request) {
    log(QStringLiteral("warn"), QStringLiteral("桥消息形状不对，忽略"));
    return;
  }
  handleBridgeMessage(*request, message.webView);
}

void EmbeddedWebHost::handleBridgeMessage(const BridgeRequest& request, WebView* view) {
  const QString& type = request.type;
  if (type != QLatin1String("nav.result") && !site_.accepts(type)) {
    handleUnknownBridgeType(type, view);
    return;
  }
  if (type == QLatin1String("auth.request")) {
    handleAuthRequest(request.value(QStringLiteral("reason"), QStringLiteral("missing")), view);
  } else if (type == QLatin1String("nav.result")) {
    handleNavResult(request.value(QStringLiteral("requestId")),
                    request.value(QStringLiteral("ok")) == QLatin1String("true"),
                    request.value(QStringLiteral("reason")));
  } else if (type == QLatin1String("notify.show")) {
    handleNotifyShow(request.value(QStringLiteral("title")), request.value(QStringLiteral("body")),
                     request.value(QStringLiteral("tag")));
  } else if (!env_.neighbours->pageRequests->pageRequest(*this, request, view)) {
    handleUnknownBridgeType(type, view);
  }
}

void EmbeddedWebHost::handleAuthRequest(const QString& reason, WebView* view) {
  const QString token = env_.deviceToken ? env_.deviceToken().value_or(QString()) : QString();
  const QString tenant = env_.tenantCode ? env_.tenantCode().value_or(QString()) : QString();
  const QJsonObject cancelled{{QStringLiteral("reason"), QStringLiteral("cancelled")}};
  if (token.isEmpty() || tenant.isEmpty()) {
    log(QStringLiteral("warn"),
        QStringLiteral("auth.request(%1) 但本机无身份（token=%2 tenant=%3）")
            .arg(reason, token.isEmpty() ? QStringLiteral("空") : QStringLiteral("有"),
                 tenant.isEmpty() ? QStringLiteral("空") : QStringLiteral("有")));
    pushEvent(QStringLiteral("auth.decline"), cancelled, false, view);
    return;
  }
  if (reason == QLatin1String("expired") && bakedToken_ && *bakedToken_ == token) {
    log(QStringLiteral("warn"),
        QStringLiteral("auth.request(expired) 但本机票没换过，拒绝（需在客户端重新登录）"));
    pushEvent(QStringLiteral("auth.decline"), cancelled, false, view);
    return;
  }
  installIdentityScript(false);
  // pushEvent answers only while the asking view is still on the site's origin.
  pushEvent(QStringLiteral("auth.grant"),
            QJsonObject{{QStringLiteral("deviceToken"), token},
                        {QStringLiteral("tenantCode"), tenant},
                        {QStringLiteral("tenantId"), QString()}},
            false, view);
}

void EmbeddedWebHost::handleNotifyShow(const QString& title, const QString& body,
                                       const QString& tag) {
  if (title.isEmpty() && body.isEmpty()) {
    log(QStringLiteral("warn"), QStringLiteral("notify.show 标题与正文都空，忽略"));
    return;
  }
  if (site_.isOnScreen && site_.isOnScreen()) {
    log(QStringLiteral("info"), QStringLiteral("notify.show 时用户就停在%1页且窗口在前台，不弹：%2")
                                    .arg(site_.displayName, LoggedText::typed(title)));
    return;
  }
  env_.neighbours->notifications->postNotification(title, body, tag, site_.notifyKind);
}

void EmbeddedWebHost::handleUnknownBridgeType(const QString& type, WebView* view) {
  log(QStringLiteral("warn"), QStringLiteral("桥收到未知调用 type=") + type);
  if (site_.declinesUnknownTypes) {
    pushEvent(QStringLiteral("auth.decline"),
              QJsonObject{{QStringLiteral("reason"), QStringLiteral("unsupported")}}, false, view);
  }
}
