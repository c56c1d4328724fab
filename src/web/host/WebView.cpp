#include "web/host/WebView.h"

#include "web/WebEngineStartup.h"
#include "web/host/WebViewDelegate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <utility>

namespace {

const QString kShimName = QStringLiteral("velto-message-handlers");
const QString kChannelName = QStringLiteral("velto-message-channel");
const QString kUserScriptPrefix = QStringLiteral("velto-user-");

// The channel lives in a world of its own, so neither the page nor any frame can reach it;
// the page's handlers hand their posts over as DOM events carrying one JSON text. Each post
// goes with its document's random name and address, read in that world where the page cannot
// change them, and the document names itself as soon as its channel is up.
QString channelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  file.open(QIODevice::ReadOnly);
  return QStringLiteral("(function () {\n") + QString::fromUtf8(file.readAll()) +
         QStringLiteral(
             "\nvar queue = [], bridge = null;\n"
             "var words = crypto.getRandomValues(new Uint32Array(4)), doc = '';\n"
             "for (var i = 0; i < words.length; ++i) doc += words[i].toString(16) + '.';\n"
             "document.addEventListener('__veltoBridgePost', function (e) {\n"
             "  if (typeof e.detail !== 'string') return;\n"
             "  var m = [location.href, e.detail];\n"
             "  if (bridge) bridge.post(doc, m[0], m[1]); else queue.push(m);\n"
             "});\n"
             "function connect() {\n"
             "  if (typeof qt === 'undefined' || !qt.webChannelTransport) { setTimeout(connect, "
             "5); return; }\n"
             "  new QWebChannel(qt.webChannelTransport, function (channel) {\n"
             "    bridge = channel.objects.veltoBridge;\n"
             "    bridge.attach(doc);\n"
             "    queue.forEach(function (m) { bridge.post(doc, m[0], m[1]); }); queue = [];\n"
             "  });\n"
             "}\n"
             "connect();\n"
             "})();");
}

QString handlersScript(const QStringList& names) {
  const QString list = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
  return QStringLiteral(
             "(function () {\n"
             "var handlers = {};\n"
             "%1.forEach(function (name) {\n"
             "  handlers[name] = Object.freeze({ postMessage: function (body) {\n"
             "    var packed;\n"
             "    if (typeof body === 'string') packed = JSON.stringify({ n: name, s: body });\n"
             "    else { try { packed = JSON.stringify({ n: name, o: body === undefined ? null : "
             "body }); }\n"
             "           catch (e) { packed = JSON.stringify({ n: name, o: null }); } }\n"
             "    document.dispatchEvent(new CustomEvent('__veltoBridgePost', { detail: packed "
             "}));\n"
             "  } });\n"
             "});\n"
             "var webkit = window.webkit || {};\n"
             "webkit.messageHandlers = Object.freeze(handlers);\n"
             "window.webkit = webkit;\n"
             "})();")
      .arg(list);
}

// The engine's renderer, shared by the pages of a site, may hand a new frame scripts it already
// has (its own again, or the same text of a page it held before): each script marks the
// document (in its own world) with its text's digest when it runs, so a text runs once per
// document and no page gets a second bridge or host object.
QString oncePerDocument(const QString& source) {
  const QByteArray digest =
      QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral(
             "if ((function (key) {\n"
             "  var mark = Symbol.for('velto.documentScripts');\n"
             "  var ran = Object.prototype.hasOwnProperty.call(document, mark) ? document[mark] "
             ": null;\n"
             "  if (!ran) {\n"
             "    ran = Object.create(null);\n"
             "    Object.defineProperty(document, mark, { value: ran });\n"
             "  }\n"
             "  if (ran[key]) return false;\n"
             "  ran[key] = true;\n"
             "  return true;\n"
             "})('%1')) {\n%2\n}\n")
      .arg(QString::fromLatin1(digest), source);
}

QWebEngineScript documentStartScript(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(oncePerDocument(source));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(false);
  script.setWorldId(world);
  return script;
}

}  // namespace

// The object the channel exposes; it only forwards documents' names and posts to its view.
class WebChannelEndpoint : public QObject {
  Q_OBJECT
 public:
  explicit WebChannelEndpoint(WebView* view) : QObject(view), view_(view) {}
 public Q_SLOTS:
  void attach(const QString& document) { view_->attachDocument(document); }
  void post(const QString& document, const QString& address, const QString& packed) {
    view_->deliverPacked(document, QUrl(address), packed);
  }

 private:
  WebView* view_;
};

class WebPage : public QWebEnginePage {
 public:
  WebPage(QWebEngineProfile* profile, WebView* view) : QWebEnginePage(profile, view), view_(view) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    WebViewDelegate* delegate = view_->delegate();
    const bool allow = !delegate || delegate->allowNavigation(view_, url, type, isMainFrame);
    if (allow && isMainFrame && type != NavigationTypeRedirect)
      view_->navigationAccepted(url, type);
    return allow;
  }
  QStringList chooseFiles(FileSelectionMode mode, const QStringList&,
                          const QStringList& acceptedMimeTypes) override {
    WebViewDelegate* delegate = view_->delegate();
    return delegate ? delegate->chooseFiles(view_, mode, acceptedMimeTypes) : QStringList{};
  }
  void javaScriptAlert(const QUrl& origin, const QString& text) override {
    if (!answer({WebPageDialog::Kind::alert, text, {}}))
      QWebEnginePage::javaScriptAlert(origin, text);
  }
  bool javaScriptConfirm(const QUrl& origin, const QString& text) override {
    if (const auto answered = answer({WebPageDialog::Kind::confirm, text, {}}))
      return answered->accepted;
    return QWebEnginePage::javaScriptConfirm(origin, text);
  }
  bool javaScriptPrompt(const QUrl& origin, const QString& text, const QString& defaultText,
                        QString* result) override {
    if (const auto answered = answer({WebPageDialog::Kind::prompt, text, defaultText})) {
      if (answered->accepted && result) *result = answered->text;
      return answered->accepted;
    }
    return QWebEnginePage::javaScriptPrompt(origin, text, defaultText, result);
  }

 private:
  std::optional<WebPageDialogAnswer> answer(const WebPageDialog& dialog) {
    WebViewDelegate* delegate = view_->delegate();
    return delegate ? delegate->pageDialog(view_, dialog) : std::nullopt;
  }

  WebView* view_;
};

WebView::WebView(QWebEngineProfile* profile, QWidget* parent) : WebView(profile, parent, true) {}

WebView* WebView::makeIsolated(QWidget* parent) {
  auto* profile = WebEngineStartup::makeProfile({});  // off the record
  auto* view = new WebView(profile, parent, false);
  // The profile outlives its page: it goes once the page has.
  QObject::connect(view->page_, &QObject::destroyed, profile, [profile] { delete profile; });
  return view;
}

WebView::WebView(QWebEngineProfile* profile, QWidget* parent, bool bridge)
    : QWebEngineView(parent),
      page_(new WebPage(profile, this)),
      channel_(bridge ? new QWebChannel(this) : nullptr),
      endpoint_(bridge ? new WebChannelEndpoint(this) : nullptr),
      deadline_(new QTimer(this)) {
  setPage(page_);
  if (channel_) {
    channel_->registerObject(QStringLiteral("veltoBridge"), endpoint_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    page_->scripts().insert(
        documentStartScript(kChannelName, channelScript(), QWebEngineScript::ApplicationWorld));
  }
  deadline_->setSingleShot(true);
  connect(deadline_, &QTimer::timeout, this, [this] {
    if (!loading_) return;
    timedOut_ = true;
    page_->triggerAction(QWebEnginePage::Stop);
  });
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    // An error status of the server comes with the network layer's "no error" text: name the
    // status instead, so that the failure line says what happened.
    QString description = info.errorString();
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
      description = QStringLiteral("HTTP %1").arg(info.errorCode());
    else if (description.isEmpty() && info.errorCode() != 0)
      description = QStringLiteral("错误码 %1").arg(info.errorCode());
    onLoadingChanged(static_cast<int>(info.status()), info.errorCode(), description);
  });
  connect(page_, &QWebEnginePage::urlChanged, this, &WebView::onURLChanged);
  connect(page_, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) {
            if (WebViewDelegate* d = delegate()) d->newWindowRequested(this, request);
          });
  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            WebViewDelegate* d = delegate();
            const bool grant = d && d->allowPermission(this, origin, feature);
            page_->setFeaturePermission(origin, feature,
                                        grant ? QWebEnginePage::PermissionGrantedByUser
                                              : QWebEnginePage::PermissionDeniedByUser);
          });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
    loadLostToCrash_ = loading_;
    loading_ = false;
    deadline_->stop();
    if (WebViewDelegate* d = delegate()) d->renderProcessTerminated(this);
  });
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (WebViewDelegate* d = delegate()) d->windowCloseRequested(this);
  });
  connect(profile, &QWebEngineProfile::downloadRequested, this,
          [this](QWebEngineDownloadRequest* download) {
            if (download->page() != page_) return;
            if (WebViewDelegate* d = delegate()) {
              d->downloadRequested(this, download);
            } else {
              download->cancel();
            }
          });
}

WebView::~WebView() {
  deadline_->stop();
  delegate_ = nullptr;
}

void WebView::setDelegate(QObject* owner, WebViewDelegate* delegate) {
  delegateOwner_ = owner;
  delegate_ = delegate;
}

WebViewDelegate* WebView::delegate() const {
  return delegateOwner_ ? delegate_ : nullptr;
}

void WebView::addScriptMessageHandler(const QString& name,
                                      std::shared_ptr<ScriptMessageHandler> handler) {
  if (isIsolated()) return;
  handlers_[name] = std::move(handler);
  rebuildShim();
}

void WebView::removeScriptMessageHandler(const QString& name) {
  handlers_.erase(name);
  rebuildShim();
}

QStringList WebView::scriptMessageHandlerNames() const {
  QStringList names;
  for (const auto& [name, handler] : handlers_) names << name;
  return names;
}

void WebView::rebuildShim() {
  for (const QWebEngineScript& script : page_->scripts().find(kShimName))
    page_->scripts().remove(script);
  if (handlers_.empty()) return;
  page_->scripts().insert(documentStartScript(
      kShimName, handlersScript(scriptMessageHandlerNames()), QWebEngineScript::MainWorld));
}

void WebView::addUserScript(const QString& source, bool allFrames) {
  if (isIsolated()) return;
  ++userScripts_;
  QWebEngineScript script = documentStartScript(kUserScriptPrefix + QString::number(userScripts_),
                                                source, QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(allFrames);
  page_->scripts().insert(script);
}

void WebView::removeAllUserScripts() {
  for (const QWebEngineScript& script : page_->scripts().toList()) {
    if (script.name().startsWith(kUserScriptPrefix)) page_->scripts().remove(script);
  }
  userScripts_ = 0;
}

void WebView::loadURL(const QUrl& url, int timeoutMs) {
  timedOut_ = false;
  deadline_->start(timeoutMs);
  page_->load(url);
}

void WebView::loadRequest(const QWebEngineHttpRequest& request, int timeoutMs) {
  timedOut_ = false;
  deadline_->start(timeoutMs);
  page_->load(request);
}

void WebView::reloadPage() {
  page_->triggerAction(QWebEnginePage::Reload);
}

void WebView::reloadFromOrigin() {
  page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  page_->runJavaScript(script, QWebEngineScript::MainWorld,
                       [done = std::move(done)](const QVariant& result) {
                         if (done) done(result);
                       });
}

void WebView::evaluateForToken(const QString& script, int token) {
  evaluate(script, guarded(this, [this, token](const QVariant& result) {
             Q_EMIT scriptEvaluated(token, result);
           }));
}

QUrl WebView::currentURL() const {
  return page_->url();
}

void WebView::navigationAccepted(const QUrl& url, QWebEnginePage::NavigationType type) {
  // Another address of the same document only scrolls it: its posts still count.
  const QUrl current = page_->url();
  const bool sameDocument =
      type != QWebEnginePage::NavigationTypeReload && url.hasFragment() &&
      url.adjusted(QUrl::RemoveFragment) == current.adjusted(QUrl::RemoveFragment);
  if (sameDocument) return;
  // From here until the next document speaks or the load ends, posts of the current one no
  // longer count.
  navigationPending_ = true;
  // Going back or forward may bring an earlier document back whole, with its name.
  if (type == QWebEnginePage::NavigationTypeBackForward) retired_.clear();
  if (!document_.isEmpty()) leaving_ = document_;
  document_.clear();
}

void WebView::attachDocument(const QString& document) {
  if (document.isEmpty() || document == document_ || document == leaving_ ||
      std::find(retired_.begin(), retired_.end(), document) != retired_.end())
    return;
  // A document not heard before is the newest one: whatever came before it is gone.
  for (const QString& old : {document_, leaving_}) {
    if (old.isEmpty()) continue;
    retired_.push_back(old);
    if (retired_.size() > 16) retired_.pop_front();
  }
  document_ = document;
  leaving_.clear();
  navigationPending_ = false;
}

void WebView::onURLChanged() {
  navigationPending_ = false;
  if (loading_ && !committed_) {
    committed_ = true;
    if (WebViewDelegate* d = delegate()) d->loadCommitted(this);
  }
}

void WebView::onLoadingChanged(int status, int code, const QString& description) {
  WebViewDelegate* d = delegate();
  switch (static_cast<QWebEngineLoadingInfo::LoadStatus>(status)) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      loadLostToCrash_ = false;
      loading_ = true;
      committed_ = false;
      if (!deadline_->isActive()) deadline_->start(60000);
      if (d) d->loadStarted(this);
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      loading_ = false;
      endNavigation();
      deadline_->stop();
      if (d) d->loadFinished(this);
      checkDocumentScripts();
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus: {
      const bool stopped = status == QWebEngineLoadingInfo::LoadStoppedStatus;
      const bool afterCommit = committed_;
      loading_ = false;
      endNavigation();
      deadline_->stop();
      if (std::exchange(loadLostToCrash_, false)) return;
      int reported = stopped ? kCancelledCode : code;
      QString text = description;
      if (timedOut_) {
        reported = kTimedOutCode;
        text = QStringLiteral("请求超时");
        timedOut_ = false;
      }
      if (code == -3) reported = kCancelledCode;  // net::ERR_ABORTED: replaced or turned download
      if (d) d->loadFailed(this, reported, text, afterCommit);
      return;
    }
  }
}

// A renderer started again after a crash can, on a busy machine, create the page's document
// before the page's scripts have reached it: that document has no bridge and never speaks. The
// channel's script marks each document it runs in (oncePerDocument); a loaded document without
// the mark is loaded again with the scripts handed over anew, twice at most in a row.
void WebView::checkDocumentScripts() {
  // Every main-frame document gets the scripts, about:blank and data: ones too.
  if (!channel_) return;
  const QUrl address = page_->url();
  page_->runJavaScript(
      QStringLiteral(
          "Object.prototype.hasOwnProperty.call(document, Symbol.for('velto.documentScripts'))"),
      QWebEngineScript::ApplicationWorld,
      guarded(this, [this, address](const QVariant& marked) {
        // No answer (the renderer went meanwhile) or another document by now: nothing to judge.
        if (marked.typeId() != QMetaType::Bool || loading_ || page_->url() != address) return;
        if (marked.toBool()) {
          scriptlessReloads_ = 0;
          return;
        }
        if (scriptlessReloads_ >= 2) return;
        ++scriptlessReloads_;
        qWarning("WebView: a document of %s loaded without the page's scripts; loading it again",
                 qPrintable(address.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
        // The renderer lacks them for every document it makes: handed to it again, they reach
        // the next one.
        const QList<QWebEngineScript> scripts = page_->scripts().toList();
        page_->scripts().clear();
        page_->scripts().insert(scripts);
        page_->triggerAction(QWebEnginePage::Reload);
      }));
}

void WebView::endNavigation() {
  navigationPending_ = false;
  // A load that ended without a new document speaking may have kept the current one.
  if (document_.isEmpty()) document_ = leaving_;
  leaving_.clear();
}

void WebView::deliverPacked(const QString& document, const QUrl& address, const QString& packed) {
  const QJsonObject object = QJsonDocument::fromJson(packed.toUtf8()).object();
  const QString name = object.value(QStringLiteral("n")).toString();
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) return;
  attachDocument(document);
  if (document.isEmpty() || document != document_) {
    Q_EMIT scriptMessageDropped(QStringLiteral("navigation"));
    return;
  }
  ScriptMessage message;
  message.name = name;
  message.body = object.contains(QStringLiteral("s")) ? object.value(QStringLiteral("s"))
                                                      : object.value(QStringLiteral("o"));
  message.isMainFrame = true;  // the handlers exist in the main frame only
  message.frameURL = address;
  message.originProtocol = message.frameURL.scheme().toLower();
  message.originHost = message.frameURL.host().toLower();
  message.originPort = message.frameURL.port();
  message.webView = this;
  const std::shared_ptr<ScriptMessageHandler> handler = it->second;
  handler->didReceiveScriptMessage(message);
}

#include "WebView.moc"
#include "core/Guarded.h"
