#include "web/panels/ReportWindow.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"
#include "web/host/WebViewDelegate.h"
#include "web/panels/WebPanelCredentials.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>

namespace {

constexpr int kPairingTimeoutMs = 15000;

void reportLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("Report"), message, AppLogger::Level::info);
}

}  // namespace

// A report's window: its web view, the navigation rule of clicked links and the page's title.
class ReportWindowView : public QWidget, public RefusingWebViewDelegate {
 public:
  ReportWindowView(const QUrl& url, const QString& rid, const ReportWindowEnvironment& env,
                   QWebEngineProfile* profile)
      : env_(env), view_(new WebView(profile, this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("report-") + rid);
    setWindowTitle(QStringLiteral("报告"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view_);
    resize(1180, 820);
    const QString apiBase = env_.apiBaseURL ? env_.apiBaseURL() : QString();
    if (const std::optional<QString> origin = PageInjection::apiOrigin(apiBase))
      view_->addUserScript(PageInjection::residueClearScript(*origin));
    view_->setDelegate(this, this);

    QWebEngineHttpRequest request(url);
    if (ReportWindows::receivesDeviceToken(url, apiBase)) {
      QNetworkRequest headers(url);
      if (env_.applyCommonHeaders) env_.applyCommonHeaders(headers);
      for (const QByteArray& name : headers.rawHeaderList())
        request.setHeader(name, headers.rawHeader(name));
      if (!headers.hasRawHeader("Authorization"))
        reportLog(QStringLiteral("无 device_token，报告窗口将走服务端授权页"));
    }
    view_->page()->load(request);
  }

  WebView* webView() const { return view_; }

  bool allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override {
    if (url.isEmpty() || !isMainFrame || type != QWebEnginePage::NavigationTypeLinkClicked)
      return true;
    const QString apiBase = env_.apiBaseURL ? env_.apiBaseURL() : QString();
    if (ReportWindows::isReportLink(url, apiBase)) return true;
    for (const QString& host : env_.inViewHosts)
      if (WebPanelCredentials::hostWithin(url.host(), host)) return true;
    if (env_.openInBrowser) env_.openInBrowser(url);
    return false;
  }
  void downloadRequested(WebView*, QWebEngineDownloadRequest* download) override {
    download->cancel();
  }
  void loadFinished(WebView* view) override {
    PageInjection::checkResidueCleared(*view, QStringLiteral("Report"),
                                       env_.apiBaseURL ? env_.apiBaseURL() : QString());
    view->evaluate(QStringLiteral("document.title"), guarded(this, [this](const QVariant& title) {
                     if (title.typeId() != QMetaType::QString) return;
                     if (!title.toString().isEmpty()) setWindowTitle(title.toString());
                   }));
  }
  void loadFailed(WebView*, int, const QString&, bool) override {}
  void renderProcessTerminated(WebView*) override {}
  void windowCloseRequested(WebView*) override {}

 private:
  ReportWindowEnvironment env_;
  WebView* view_;
};

ReportWindows::ReportWindows(ReportWindowEnvironment env, QObject* parent)
    : QObject(parent), env_(std::move(env)) {}

QString ReportWindows::reportId(const QUrl& url) {
  const QString path = url.path();
  const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
  return pieces.size() < 2 ? path : pieces[1];
}

bool ReportWindows::isReportLink(const QUrl& url, const QString& apiBase) {
  const QUrl api(apiBase);
  if (!api.isValid() || api.host().isEmpty() || url.host().isEmpty()) return false;
  if (url.host().toLower() != api.host().toLower()) return false;
  return url.path().startsWith(QLatin1String("/r/"));
}

bool ReportWindows::receivesDeviceToken(const QUrl& url, const QString& apiBase) {
  return isReportLink(url, apiBase) && WebPanelCredentials::sameOrigin(url, QUrl(apiBase));
}

QWidget* ReportWindows::findWindow(const QString& rid) {
  const QString name = QStringLiteral("report-") + rid;
  // A closed window is hidden until it is deleted; it no longer counts.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == name && widget->isVisible()) return widget;
  return nullptr;
}

QWidget* ReportWindows::open(const QUrl& url) {
  const QString rid = reportId(url);
  if (QWidget* window = findWindow(rid)) {
    window->show();
    window->raise();
    window->activateWindow();
    reportLog(QStringLiteral("前置已有报告窗口 rid=") + rid);
    return window;
  }
  QWebEngineProfile* profile = env_.profile ? env_.profile() : nullptr;
  if (!profile) {
    if (env_.openInBrowser) env_.openInBrowser(url);
    return nullptr;
  }
  auto* window = new ReportWindowView(url, rid, env_, profile);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  window->raise();
  window->activateWindow();
  reportLog(QStringLiteral("打开报告窗口 rid=") + rid);
  return window;
}

bool ReportWindows::openLinkAction(const QUrl& url) {
  const QString apiBase = env_.apiBaseURL ? env_.apiBaseURL() : QString();
  if (isReportLink(url, apiBase)) {
    open(url);
    return true;
  }
  if (const std::optional<QString> id = neighbours_.cloudDocs->cloudDocumentIdOfLink(url)) {
    neighbours_.cloudDocs->openCloudDocument(*id);
    return true;
  }
  if (env_.openInBrowser) env_.openInBrowser(url);
  return false;
}

void ReportWindows::approvePairing(const QString& code) {
  const QString apiBase = env_.apiBaseURL ? env_.apiBaseURL() : QString();
  const bool refused = code.isEmpty() || code == QLatin1String(".") ||
                       code == QLatin1String("..") || code.contains(u'/');
  const QUrl url(apiBase + QStringLiteral("/r/pair/") +
                     QString::fromLatin1(QUrl::toPercentEncoding(code)) +
                     QStringLiteral("/approve"),
                 QUrl::StrictMode);
  if (refused || !url.isValid() || url.host().isEmpty() || !env_.network) {
    reportLog(QStringLiteral("reportauth URL 非法"));
    return;
  }
  QNetworkRequest request(url);
  if (env_.applyCommonHeaders) env_.applyCommonHeaders(request);
  request.setTransferTimeout(kPairingTimeoutMs);
  QNetworkReply* reply = env_.network->post(request, QByteArray());
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString text;
    if (!status.isValid()) {
      reportLog(QStringLiteral("reportauth 失败 err=") + reply->errorString());
      text = QStringLiteral("确认失败，请检查网络");
    } else {
      const QJsonObject body = QJsonDocument::fromJson(finishedReplyBody(reply)).object();
      const QJsonValue msg = body.value(QStringLiteral("msg"));
      const QString message = msg.isString() ? msg.toString() : QString();
      reportLog(QStringLiteral("reportauth code=") + QString::number(status.toInt()) +
                QStringLiteral(" msg=") + message);
      if (status.toInt() == 200)
        text = QStringLiteral("已确认，请回到浏览器查看");
      else
        text = message.isEmpty() ? QStringLiteral("确认失败") : message;
    }
    neighbours_.notifications->notify(text);
    reportLog(QStringLiteral("reportauth 回执：") + text);
  });
}
