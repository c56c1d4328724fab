#include "features/clouddocs/CloudDocWindow.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LeadingCharacters.h"
#include "core/RedactURLForLog.h"
#include "features/clouddocs/CloudDocLinks.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/host/WebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>

namespace {

void windowLog(const QString& message, AppLogger::Level level = AppLogger::Level::info,
               const AppLogger::Extra& extra = {}) {
  AppLogger::shared().log(QStringLiteral("CloudDoc"), message, level, extra);
}

QString jsonText(const QJsonValue& value) {
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

CloudDocWindow::CloudDocWindow(const QUrl& url, const QString& key,
                               CloudDocWindowRegistry& registry, QWebEngineProfile* profile)
    : registry_(&registry), view_(new WebView(profile, this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("clouddoc-") + key);
  setWindowTitle(QStringLiteral("Tessmar云文档"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view_);
  resize(1180, 820);
  // The view's handler table holds the proxy; the proxy holds this window only weakly.
  view_->addScriptMessageHandler(QStringLiteral("veltoDocAuth"),
                                 std::make_shared<WeakScriptMessageProxy>(this, this));
  if (const std::optional<QString> script = CloudDocLinks::bridgeScript(registry.baseURL()))
    view_->addUserScript(*script);
  view_->setDelegate(this, this);
  view_->loadURL(url, 60000);
}

void CloudDocWindow::didReceiveScriptMessage(const ScriptMessage& message) {
  handleMessage(message);
}

void CloudDocWindow::handleMessage(const ScriptMessage& message) {
  if (message.name != QLatin1String("veltoDocAuth") || !registry_) return;
  const QUrl base = registry_->baseURL();
  const bool fromSite = message.isMainFrame && message.originProtocol == QLatin1String("https") &&
                        base.isValid() && !base.host().isEmpty() &&
                        message.originHost == base.host().toLower();
  if (!fromSite) {
    windowLog(QStringLiteral("🔒 拒绝非云文档源的桥请求 origin=%1://%2")
                  .arg(message.originProtocol, message.originHost));
    return;
  }
  const QJsonObject body = message.body.toObject();
  const QJsonValue type = body.value(QStringLiteral("type"));
  const QJsonValue requestId = body.value(QStringLiteral("requestId"));
  if (!message.body.isObject() || !type.isString() || !requestId.isString() ||
      requestId.toString().isEmpty()) {
    windowLog(QStringLiteral("桥消息形状不对，忽略"));
    return;
  }
  const QString id = requestId.toString();
  if (type.toString() == QLatin1String("requestCode")) {
    const CloudDocWindowEnvironment& env = registry_->environment();
    if (!env.fetchAuthCode) return;
    // A code fetched for one account never reaches the page under the next one.
    const ConfigManager* config = env.config;
    const OwnerStamp owner = config ? config->ownerStamp() : OwnerStamp{};
    const auto owned = [owner, config](const CloudDocWindow&) {
      return !config || config->ownsWork(owner);
    };
    env.fetchAuthCode(guarded(this, owned, [this, id](const CloudDocAuthResult& result) {
      if (const auto* code = std::get_if<QString>(&result)) {
        deliver(id, {{QStringLiteral("code"), *code}});
        return;
      }
      const auto& error = std::get<CloudDocAuthError>(result);
      deliver(id, {{QStringLiteral("error"), error.bridgeCode()},
                   {QStringLiteral("message"), error.bridgeMessage()}});
    }));
    return;
  }
  if (type.toString() == QLatin1String("openExternal")) {
    const QJsonValue url = body.value(QStringLiteral("url"));
    openExternal(id, url.isString() ? std::optional(url.toString()) : std::nullopt);
    return;
  }
  windowLog(QStringLiteral("桥收到未知调用 type=") + type.toString(), AppLogger::Level::warn);
  deliver(id, {{QStringLiteral("error"), QStringLiteral("unsupported")},
               {QStringLiteral("message"), QStringLiteral("当前客户端版本不支持该操作")}});
}

void CloudDocWindow::openExternal(const QString& requestId, const std::optional<QString>& raw) {
  const std::optional<QUrl> url = CloudDocLinks::docURLFromString(raw, registry_->baseURL());
  if (!url) {
    windowLog(QStringLiteral("🔒 openExternal 拒绝非云文档地址 raw=") +
                  leadingCharacters(raw.value_or(QString()), 64),
              AppLogger::Level::warn);
    deliver(requestId,
            {{QStringLiteral("error"), QStringLiteral("not_allowed")},
             {QStringLiteral("message"), QStringLiteral("只支持在浏览器打开云文档自己的页面")}});
    return;
  }
  const auto& open = registry_->environment().openInBrowser;
  const bool ok = open && open(*url);
  if (ok)
    deliver(requestId, {});
  else
    deliver(requestId, {{QStringLiteral("error"), QStringLiteral("open_failed")},
                        {QStringLiteral("message"), QStringLiteral("系统没能拉起浏览器")}});
  windowLog(QStringLiteral("openExternal ok=") +
            (ok ? QStringLiteral("true") : QStringLiteral("false")));
}

void CloudDocWindow::deliver(const QString& requestId, const QJsonObject& payload) {
  if (!registry_) return;
  if (!CloudDocLinks::isDocURL(view_->currentURL(), registry_->baseURL())) {
    windowLog(QStringLiteral("🔒 回灌时页面已不在云文档源，丢弃"));
    return;
  }
  view_->evaluate(
      QStringLiteral("window.__velto_doc_bridge && window.__velto_doc_bridge._deliver(") +
          jsonText(requestId) + QStringLiteral(", ") + jsonText(payload) + QStringLiteral(");"),
      {});
  QString what = QStringLiteral("ok");
  if (payload.contains(QStringLiteral("code")))
    what = QStringLiteral("code");
  else if (payload.contains(QStringLiteral("error")))
    what = QStringLiteral("error=") + payload.value(QStringLiteral("error")).toString();
  windowLog(QStringLiteral("桥回灌 ") + what);
}

bool CloudDocWindow::allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType type,
                                     bool) {
  if (url.isEmpty() || !registry_) return true;
  if (type != QWebEnginePage::NavigationTypeLinkClicked) return true;
  const CloudDocWindowEnvironment& env = registry_->environment();
  if (CloudDocLinks::staysInWindow(url, registry_->baseURL(), env.inWindowHostSuffixes))
    return true;
  // Only web addresses leave for the browser; a click on any other scheme goes nowhere.
  const QString scheme = url.scheme().toLower();
  if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && env.openInBrowser)
    env.openInBrowser(url);
  return false;
}

void CloudDocWindow::downloadRequested(WebView*, QWebEngineDownloadRequest* download) {
  download->cancel();
}

void CloudDocWindow::loadFinished(WebView* view) {
  view->evaluate(QStringLiteral("document.title"), guarded(this, [this](const QVariant& title) {
                   if (title.typeId() != QMetaType::QString || title.toString().isEmpty()) return;
                   setWindowTitle(title.toString());
                 }));
}

void CloudDocWindow::loadFailed(WebView* view, int code, const QString& description,
                                bool afterCommit) {
  const bool cancelled = code == WebView::kCancelledCode;
  const QString url = redactURLForLog(view->currentURL());
  const QString domain = QStringLiteral("WebEngine");
  windowLog(
      (afterCommit ? QStringLiteral("加载中断") : QStringLiteral("首屏没下下来")) +
          QStringLiteral("：%1（%2 %3）url=%4").arg(description, domain).arg(code).arg(url),
      cancelled ? AppLogger::Level::info : AppLogger::Level::error,
      {{QStringLiteral("errDomain"), domain},
       {QStringLiteral("errCode"), QString::number(code)},
       {QStringLiteral("cancelled"), cancelled ? QStringLiteral("true") : QStringLiteral("false")},
       {QStringLiteral("url"), url}});
}

void CloudDocWindow::renderProcessTerminated(WebView* view) {
  ++reloadsAfterCrash_;
  const QString url = redactURLForLog(view->currentURL());
  if (reloadsAfterCrash_ < 2) {
    windowLog(
        QStringLiteral("渲染进程崩了，自动重载第 %1 次 url=%2").arg(reloadsAfterCrash_).arg(url),
        AppLogger::Level::error,
        {{QStringLiteral("reason"), QStringLiteral("web_content_terminated")},
         {QStringLiteral("reloads"), QString::number(reloadsAfterCrash_)},
         {QStringLiteral("url"), url}});
    view->reloadPage();
    return;
  }
  windowLog(QStringLiteral("渲染进程反复崩溃，已停止自动重载 url=") + url, AppLogger::Level::error,
            {{QStringLiteral("reason"), QStringLiteral("web_content_terminated_giving_up")},
             {QStringLiteral("reloads"), QString::number(reloadsAfterCrash_)},
             {QStringLiteral("url"), url}});
}
