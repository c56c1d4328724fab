// Navigation with receipts: page.open, persona.open and nav.open.
#include "web/host/EmbeddedWebHost.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "state/BubbleColor.h"
#include "web/BridgeMessage.h"
#include "web/PersonaRoute.h"
#include "web/host/WebView.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

constexpr int kPageOpenWaitMs = 1000;
constexpr int kDocumentChatWaitMs = 3000;
constexpr int kNavOpenWaitMs = 8000;
constexpr int kReportTimeoutMs = 8000;

bool isLibraryLocation(const QString& path) {
  return path == QLatin1String("/chat") || path == QLatin1String("/assetLibrary") ||
         path.startsWith(QLatin1String("/assetLibrary/")) || path == QLatin1String("/experts") ||
         path.startsWith(QLatin1String("/experts/"));
}

bool isPersonaLocation(const QString& path) {
  return path == QLatin1String("/persona") || path.startsWith(QLatin1String("/persona/"));
}

}  // namespace

struct EmbeddedWebHost::InPageOpen {
  QString type;
  std::map<QString, QString> EmbeddedWebHost::*inFlight;
  // Where the page takes the message; elsewhere the path is loaded whole.
  bool (*isLocation)(const QString& path);
  // Whether the address read back after the open is where it was to land.
  bool (*landed)(const QString& current, const QString& path);
  QString sendLine;     // followed by the path
  QString landedLine;   // followed by the path
  QString missedLine;   // %1 the address read back, %2 the path
  QString receiptLine;  // a receipt that says it landed, followed by the path
  // Whether a receipt counts only while its path is still the one asked for, on a live view.
  bool receiptOnlyForAskedPath;
};

const EmbeddedWebHost::InPageOpen EmbeddedWebHost::pageOpen{
    QStringLiteral("page.open"),
    &EmbeddedWebHost::pageOpenInFlight_,
    isLibraryLocation,
    [](const QString& current, const QString& path) {
      return current == path.section(QLatin1Char('#'), 0, 0);
    },
    QStringLiteral("资料库页内跳转 page.open path="),
    QStringLiteral("page.open 回读确认已落地 "),
    QStringLiteral("page.open 页面没切过去（current=%1），整页加载 %2"),
    QStringLiteral("page.open 已在页内落地 "),
    false,
};

// The persona page's own rule decides whether it landed.
const EmbeddedWebHost::InPageOpen EmbeddedWebHost::personaOpen{
    QStringLiteral("persona.open"),
    &EmbeddedWebHost::personaOpenInFlight_,
    isPersonaLocation,
    personaRouteMatches,
    QStringLiteral("分身页内跳转 persona.open path="),
    QStringLiteral("persona.open 已在页内落地（回读地址）"),
    QStringLiteral("persona.open 页面没切过去（回读 current=%1），整页加载 %2"),
    QStringLiteral("persona.open 已在页内落地（nav.result）"),
    true,
};

void EmbeddedWebHost::openInPage(const InPageOpen& kind, const QString& path) {
  if (!webView_ || !isOnSite(webView_->currentURL()) ||
      !kind.isLocation(webView_->currentURL().path())) {
    open(path, true);
    return;
  }
  requestedPath_ = path;
  log(QStringLiteral("info"), kind.sendLine + path);
  const auto id =
      pushEvent(kind.type, QJsonObject{{QStringLiteral("path"), path}}, false, nullptr,
                guarded(this, [this, kind = &kind, path](const QString& id, bool delivered) {
                  if (!delivered) {
                    (this->*kind->inFlight).erase(id);
                    log(QStringLiteral("warn"),
                        kind->type + QStringLiteral(" 没送到（收件人不在），整页加载 ") + path);
                    open(path, true);
                    return;
                  }
                  QTimer::singleShot(kPageOpenWaitMs, this, [this, kind, id, path] {
                    if ((this->*kind->inFlight).erase(id) == 0) return;
                    readBack(*kind, path, QStringLiteral("等了 1.0 秒没回执"));
                  });
                }));
  if (id) (this->*kind.inFlight)[*id] = path;
}

void EmbeddedWebHost::openLibraryPage(const QString& path) {
  openInPage(pageOpen, path);
}

void EmbeddedWebHost::openPersonaPage(const QString& path) {
  openInPage(personaOpen, path);
}

void EmbeddedWebHost::readBack(const InPageOpen& kind, const QString& path, const QString& note) {
  if (requestedPath_ != path || !webView_) return;
  log(QStringLiteral("info"), QStringLiteral("%1 %2，回读页面地址 %3").arg(kind.type, note, path));
  const auto stillAsked = [path](const EmbeddedWebHost& host) {
    return host.requestedPath_ == path && host.webView_;
  };
  webView_->evaluate(QStringLiteral("location.pathname + location.search"),
                     guarded(this, stillAsked, [this, kind = &kind, path](const QVariant& result) {
                       const QString current =
                           result.typeId() == QMetaType::QString ? result.toString() : QString();
                       if (kind->landed(current, path)) {
                         log(QStringLiteral("info"), kind->landedLine + path);
                       } else {
                         log(QStringLiteral("warn"), kind->missedLine.arg(current, path));
                         open(path, true);
                       }
                     }));
}

void EmbeddedWebHost::navigate(const DesignWebNavTarget& target, DesignNavEntry entry) {
  if (target.isEmpty()) {
    log(QStringLiteral("warn"), QStringLiteral("带参导航没有任何可用字段，忽略"));
    report(target, QStringLiteral("invalid"), entry);
    return;
  }
  if (webView_ && isOnSite(webView_->currentURL())) {
    const auto id =
        pushEvent(QStringLiteral("nav.open"), textPayload(target.payload()), false, nullptr,
                  guarded(this, [this, target, entry](const QString& id, bool delivered) {
                    if (delivered) return;
                    if (!id.isEmpty()) navInFlight_.erase(id);
                    failNavigation(target, QStringLiteral("no_bridge"), entry);
                  }));
    if (!id) return;
    navInFlight_[*id] = {target, entry};
    QTimer::singleShot(kNavOpenWaitMs, this, [this, id = *id] {
      const auto it = navInFlight_.find(id);
      if (it == navInFlight_.end()) return;
      const auto [target, entry] = it->second;
      navInFlight_.erase(it);
      failNavigation(target, QStringLiteral("timeout"), entry);
    });
    return;
  }
  pendingLanding_ = target;
  log(QStringLiteral("info"),
      QStringLiteral("带参导航暂存为开机落点 landing=") + target.payloadText());
  report(target, QStringLiteral("landing"), entry);
}

void EmbeddedWebHost::failNavigation(const DesignWebNavTarget& target, const QString& reason,
                                     DesignNavEntry entry) {
  log(QStringLiteral("warn"),
      QStringLiteral("带参导航没落地 reason=%1 target=%2").arg(reason, target.payloadText()));
  report(target, reason, entry);
  QString toast;
  if (!target.capability.isEmpty()) {
    toast = reason == QLatin1String("unknown_capability")
                ? QStringLiteral("设计平台上没有这个工具")
                : QStringLiteral("这一跳没能打开，请稍后重试（设计页可能还在加载）");
  } else if (reason == QLatin1String("not_found")) {
    toast = QStringLiteral("没找到这条记录");
  } else if (reason == QLatin1String("forbidden")) {
    toast = QStringLiteral("这条记录不属于当前团队");
  } else {
    toast = QStringLiteral("网页版没能打开这条记录");
  }
  env_.neighbours->appState->showBubble(toast, BubbleColor::warning, 3);
}

void EmbeddedWebHost::setDocumentChatContext(DocumentChatContext context) {
  documentChatContext_ = std::move(context);
}

void EmbeddedWebHost::setDocumentChatFileOpen(DocumentChatFileOpen open) {
  documentChatFileOpen_ = std::move(open);
}

void EmbeddedWebHost::startNewDocumentChat(DocumentChatDone done) {
  const QString notReady = QStringLiteral("文档对话尚未就绪");
  if (!documentChatContext_ || !webView_ || !documentChatOpens_.empty()) {
    done(notReady);
    return;
  }
  const QString path = QStringLiteral("/chat?newChat=1");
  // Whichever of receipt, delivery failure, time-out or teardown comes first answers.
  const auto settle = guarded(this, [this](const QString& id, const std::optional<QString>& error) {
    const auto it = documentChatOpens_.find(id);
    if (it == documentChatOpens_.end()) return;
    DocumentChatDone waiting = std::move(it->second);
    documentChatOpens_.erase(it);
    waiting(error);
  });
  const std::optional<QString> id =
      pushEvent(QStringLiteral("page.open"), QJsonObject{{QStringLiteral("path"), path}}, false,
                nullptr, [settle](const QString& sent, bool delivered) {
                  if (!delivered) settle(sent, QStringLiteral("新对话未打开，请稍后重试"));
                });
  if (!id) {
    done(notReady);
    return;
  }
  // The delivery report comes later, from the page; the entry is in place before it.
  documentChatOpens_[*id] = std::move(done);
  QTimer::singleShot(kDocumentChatWaitMs, this, [settle, sent = *id] {
    settle(sent, QStringLiteral("网页未确认新对话，已保留原会话"));
  });
}

void EmbeddedWebHost::closeDocumentChat() {
  if (!documentChatContext_) return;
  std::map<QString, DocumentChatDone> waiting;
  waiting.swap(documentChatOpens_);
  for (auto& [id, done] : waiting) done(QStringLiteral("文档对话已关闭"));
  documentChatContext_ = nullptr;
  documentChatFileOpen_ = nullptr;
  disconnect(themeObserver_);
  if (WebView* view = webView_.data()) {
    view->page()->triggerAction(QWebEnginePage::Stop);
    view->removeScriptMessageHandler(QStringLiteral("veltoNative"));
    view->removeAllUserScripts();
    view->setDelegate(nullptr, nullptr);
    view->setParent(nullptr);
    webView_ = nullptr;
    view->deleteLater();
  }
  Q_EMIT documentChatClosed();
}

void EmbeddedWebHost::handleNavResult(const QString& requestId, bool ok, const QString& reason) {
  if (auto it = documentChatOpens_.find(requestId); it != documentChatOpens_.end()) {
    DocumentChatDone done = std::move(it->second);
    documentChatOpens_.erase(it);
    if (ok) requestedPath_ = QStringLiteral("/chat?newChat=1");
    done(ok ? std::nullopt : std::optional<QString>(QStringLiteral("新对话未打开，已保留原会话")));
    return;
  }
  QString note = QStringLiteral("网页回 nav.result ok=false");
  if (!reason.isEmpty()) note += QStringLiteral(" reason=") + reason;
  for (const InPageOpen* kind : {&personaOpen, &pageOpen}) {
    const auto entry = (this->*kind->inFlight).extract(requestId);
    if (!entry) continue;
    const QString& path = entry.mapped();
    if (kind->receiptOnlyForAskedPath && (requestedPath_ != path || !webView_)) return;
    if (ok) {
      log(QStringLiteral("info"), kind->receiptLine + path);
    } else {
      readBack(*kind, path, note);
    }
    return;
  }
  if (auto it = navInFlight_.find(requestId); it != navInFlight_.end()) {
    const auto [target, entry] = it->second;
    navInFlight_.erase(it);
    if (ok) {
      log(QStringLiteral("info"), QStringLiteral("带参导航已落地 target=") + target.payloadText());
      report(target, QStringLiteral("ok"), entry);
    } else {
      failNavigation(target, reason, entry);
    }
    return;
  }
  log(QStringLiteral("warn"),
      QStringLiteral("nav.result 对不上在飞的请求 requestId=%1 ok=%2")
          .arg(requestId, ok ? QStringLiteral("true") : QStringLiteral("false")));
}

void EmbeddedWebHost::report(const DesignWebNavTarget& target, const QString& result,
                             DesignNavEntry entry) {
  if (!env_.network || !env_.apiBaseURL) return;
  QString base = env_.apiBaseURL();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl url(base + QStringLiteral("/client/design/nav-report"));
  if (!url.isValid() || url.scheme().isEmpty()) return;
  QNetworkRequest request(url);
  request.setTransferTimeout(kReportTimeoutMs);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  if (env_.applyCommonHeaders) env_.applyCommonHeaders(request);
  const QJsonObject body{{QStringLiteral("result"), result},
                         {QStringLiteral("entry"), designNavEntryRawValue(entry)},
                         {QStringLiteral("capability"), target.capability},
                         {QStringLiteral("page"), target.page}};
  QNetworkReply* reply =
      env_.network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
      AppLogger::shared().log(
          QStringLiteral("DesignWeb"),
          QStringLiteral("导航埋点没发出去（不影响这次跳转）：") + reply->errorString(),
          AppLogger::Level::warn);
    } else if (status != 200) {
      AppLogger::shared().log(QStringLiteral("DesignWeb"),
                              QStringLiteral("导航埋点被拒 code=%1（不影响这次跳转）").arg(status),
                              AppLogger::Level::warn);
    }
  });
}
