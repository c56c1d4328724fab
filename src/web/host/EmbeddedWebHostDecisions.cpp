// The web view's decisions: links, pop-ups, downloads, file pickers, permissions, load events.
#include "web/host/EmbeddedWebHost.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/RedactURLForLog.h"
#include "state/BubbleColor.h"
#include "web/WebDialogs.h"
#include "web/WebOrigin.h"

#include "web/host/WebView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>

#include <cstdio>

namespace {

const QList<int> kVerifySchedule = {0, 1, 3, 6};

QString flag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

bool EmbeddedWebHost::isTrustedLinkHost(const QString& host, const QStringList& domains) {
  const QString lower = host.toLower();
  for (const QString& domain : domains) {
    const QString entry = domain.toLower();
    if (lower == entry || lower.endsWith(QLatin1Char('.') + entry)) return true;
  }
  return false;
}

QString EmbeddedWebHost::safeDownloadName(const QString& suggested) {
  QString name = suggested;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.section(QLatin1Char('/'), -1).trimmed();
  name.remove(QChar(0));
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  return name.isEmpty() ? QStringLiteral("download") : name;
}

bool EmbeddedWebHost::allowNavigation(WebView*, const QUrl& url,
                                      QWebEnginePage::NavigationType type, bool) {
  if (type != QWebEnginePage::NavigationTypeLinkClicked) return true;
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return true;
  // Clicked links to other schemes (file:, javascript:, custom handlers) are never loaded.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  if (url.host().isEmpty() || isTrustedLinkHost(url.host(), env_.trustedLinkDomains)) return true;
  if (isOnSite(url)) return true;
  if (env_.dialogs) env_.dialogs->openExternally(url);
  return false;
}

void EmbeddedWebHost::newWindowRequested(WebView*, QWebEngineNewWindowRequest& request) {
  const QUrl url = request.requestedUrl();
  if (url.isEmpty()) return;
  if (!isOnSite(url)) {
    const bool ok = env_.dialogs && env_.dialogs->openExternally(url);
    log(QStringLiteral("info"),
        QStringLiteral("外链交给系统浏览器 ok=%1 host=%2")
            .arg(flag(ok), url.host().isEmpty() ? QStringLiteral("-") : url.host()));
    return;
  }
  auto* window = new QWidget(nullptr, Qt::Window);
  window->setWindowTitle(site_.popupTitle);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new WebView(profile(), window);
  view->setDelegate(this, this);
  view->addScriptMessageHandler(QStringLiteral("veltoNative"), proxy_);
  if (!identityScript_.isEmpty()) view->addUserScript(identityScript_);
  layout->addWidget(view);
  window->resize(1100, 780);
  popupWindows_ << window;
  request.openIn(view->page());
  window->show();
  window->raise();
  window->activateWindow();
}

void EmbeddedWebHost::windowCloseRequested(WebView* view) {
  for (int i = 0; i < popupWindows_.size(); ++i) {
    QWidget* window = popupWindows_[i];
    if (!window || !window->isAncestorOf(view)) continue;
    popupWindows_.removeAll(popupWindows_[i]);
    window->close();
    window->deleteLater();
    return;
  }
}

QStringList EmbeddedWebHost::chooseFiles(WebView* view, QWebEnginePage::FileSelectionMode mode,
                                         const QStringList&) {
  const QUrl address = view->currentURL();
  const bool directories = mode == QWebEnginePage::FileSelectUploadFolder;
  const bool multiple = mode == QWebEnginePage::FileSelectOpenMultiple;
  const bool signedIn = env_.neighbours->appState->isAuthenticated();
  if (!env_.dialogs || !isOnSite(address) || !signedIn) return {};
  const auto scope = [this] {
    return (env_.tenantCode ? env_.tenantCode().value_or(QStringLiteral("local"))
                            : QStringLiteral("local")) +
           QLatin1Char('\n') +
           (env_.deviceToken ? env_.deviceToken().value_or(QString()) : QString());
  };
  const QString scopeBefore = scope();
  log(QStringLiteral("info"),
      QStringLiteral("选文件框 弹出 文件夹=%1 多选=%2").arg(flag(directories), flag(multiple)));
  QPointer<WebView> guard(view);
  QPointer<EmbeddedWebHost> self(this);
  QStringList files = env_.dialogs->openFiles(view->window(), directories, multiple);
  if (!self) return {};  // looks at the host again after the modal picker
  // The page, the address and the account must still be the ones the picker was opened for.
  const bool stillSignedIn = env_.neighbours->appState->isAuthenticated();
  if (!guard || guard->currentURL() != address || scope() != scopeBefore || !stillSignedIn)
    files.clear();
  log(QStringLiteral("info"),
      QStringLiteral("选文件框 结果=%1 文件夹=%2")
          .arg(files.isEmpty() ? QStringLiteral("取消")
                               : QStringLiteral("选了 %1 项").arg(files.size()),
               flag(directories)));
  return files;
}

bool EmbeddedWebHost::allowPermission(WebView* view, const QUrl& origin,
                                      QWebEnginePage::Feature feature) {
  // Qt names no frame: the origin must be the main page's own, and the page on the site.
  const bool mainFrame = view && webOrigin(origin) == webOrigin(view->currentURL());
  const bool grant = feature == QWebEnginePage::MediaAudioCapture && mainFrame && isOnSite(origin);
  log(QStringLiteral("info"), QStringLiteral("媒体权限 %1 类型=%2 源=%3 主框架=%4")
                                  .arg(grant ? QStringLiteral("放行") : QStringLiteral("拒绝"))
                                  .arg(static_cast<int>(feature))
                                  .arg(origin.host(), flag(mainFrame)));
  return grant;
}

void EmbeddedWebHost::downloadRequested(WebView* view, QWebEngineDownloadRequest* download) {
  const QString name = safeDownloadName(download->suggestedFileName());
  const std::optional<QString> chosen =
      env_.dialogs ? env_.dialogs->saveFileName(view ? view->window() : nullptr, name)
                   : std::nullopt;
  if (!chosen) {
    download->cancel();
    log(QStringLiteral("error"), QStringLiteral("下载失败 err=已取消"));
    return;
  }
  // Written beside the chosen file under a temporary name; the old file stays until the new
  // one is complete.
  const QFileInfo target(*chosen);
  const QString temporary =
      QStringLiteral(".%1.%2.part")
          .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8));
  download->setDownloadDirectory(target.absolutePath());
  download->setDownloadFileName(temporary);
  const QString temporaryPath = target.absolutePath() + QLatin1Char('/') + temporary;
  const QString finalPath = target.absoluteFilePath();
  connect(
      download, &QWebEngineDownloadRequest::stateChanged, this,
      [this, download, temporaryPath, finalPath](QWebEngineDownloadRequest::DownloadState state) {
        if (state == QWebEngineDownloadRequest::DownloadCompleted) {
          if (std::rename(QFile::encodeName(temporaryPath).constData(),
                          QFile::encodeName(finalPath).constData()) != 0) {
            QFile::remove(temporaryPath);
            log(QStringLiteral("error"),
                QStringLiteral("下载失败 err=无法写入 ") + LoggedText::path(finalPath));
            env_.neighbours->appState->showBubble(
                QStringLiteral("下载失败：无法写入 ") + QFileInfo(finalPath).fileName(),
                BubbleColor::error, 5);
            return;
          }
          log(QStringLiteral("info"), QStringLiteral("下载完成 ") + LoggedText::path(finalPath));
          if (env_.dialogs) env_.dialogs->revealFile(finalPath);
        } else if (state == QWebEngineDownloadRequest::DownloadInterrupted ||
                   state == QWebEngineDownloadRequest::DownloadCancelled) {
          QFile::remove(temporaryPath);
          const bool cancelled = state == QWebEngineDownloadRequest::DownloadCancelled;
          const QString text =
              cancelled ? QStringLiteral("已取消") : download->interruptReasonString();
          log(QStringLiteral("error"), QStringLiteral("下载失败 err=") + text);
          if (!cancelled)
            env_.neighbours->appState->showBubble(QStringLiteral("下载失败：") + text,
                                                  BubbleColor::error, 5);
        }
      });
  download->accept();
}

void EmbeddedWebHost::loadStarted(WebView* view) {
  // A new navigation of the settings page needs a new handshake.
  if (view == webView_) resetSettingsBridge();
}

void EmbeddedWebHost::loadCommitted(WebView* view) {
  if (view == webView_) loadClock_.markCommitted();
}

void EmbeddedWebHost::loadFinished(WebView* view) {
  if (view != webView_) return;
  if (const std::optional<QString> line = loadClock_.finish()) {
    log(QStringLiteral("info"), *line);
    if (site_.id == QLatin1String("velto")) env_.neighbours->startup->firstPageReady();
  }
  if (isSettingsPageLive(view->currentURL(), view)) setSettingsFlags(true, settingsReady_);
  setFailure(std::nullopt);
  reloadsAfterCrash_ = 0;
  verifyInjection(view, view->currentURL(), 0);
}

void EmbeddedWebHost::loadFailed(WebView* view, int code, const QString& description,
                                 bool afterCommit) {
  if (code == WebView::kCancelledCode) return;
  if (view == webView_) Q_EMIT pageFailed(description);
  if (afterCommit) {
    log(QStringLiteral("error"), QStringLiteral("加载中断 err=") + description);
    return;
  }
  log(QStringLiteral("error"), QStringLiteral("首屏没下下来 err=") + description);
  if (view != webView_) return;
  loadClock_.clear();
  setFailure(site_.displayName + QStringLiteral("没能打开：") + description);
}

void EmbeddedWebHost::renderProcessTerminated(WebView* view) {
  if (view != webView_) {
    // A pop-up reloads as often as the page does, then stays down until it is opened again:
    // with every page process gone, reloading it without end only spins.
    int& reloads = popupReloadsAfterCrash_[view];
    if (reloads == 0)
      connect(view, &QObject::destroyed, this,
              [this, view] { popupReloadsAfterCrash_.remove(view); });
    if (++reloads > crashReloadLimit) return;
    QPointer<WebView> guard(view);
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->reloadPage();
    });
    return;
  }
  ++reloadsAfterCrash_;
  if (reloadsAfterCrash_ > crashReloadLimit) {
    // Told once: the page stays down until it is retried or loads again.
    if (reloadsAfterCrash_ > crashReloadLimit + 1) return;
    log(QStringLiteral("error"), QStringLiteral("渲染进程反复崩溃，停止自动重载"),
        {{QStringLiteral("reason"), QStringLiteral("web_content_terminated_giveup")}});
    setFailure(site_.displayName + QStringLiteral("页面反复崩溃，已停止自动重试。"));
    return;
  }
  log(QStringLiteral("error"),
      QStringLiteral("渲染进程崩了，自动重载第 %1 次").arg(reloadsAfterCrash_),
      {{QStringLiteral("reason"), QStringLiteral("web_content_terminated")},
       {QStringLiteral("reloads"), QString::number(reloadsAfterCrash_)}});
  // The crashed page is gone; load its address again.
  QPointer<WebView> guard(view);
  QTimer::singleShot(0, this, [guard] {
    if (guard) guard->reloadPage();
  });
}

void EmbeddedWebHost::verifyInjection(WebView* view, const QUrl& address, int attempt) {
  const QString prefix = QStringLiteral("页面加载完成 url=") + redactURLForLog(address);
  if (attempt == 0 && !isOnSite(address)) {
    log(QStringLiteral("info"),
        QStringLiteral("页面加载完成（不在本站源上，不验注入）url=") + redactURLForLog(address));
    return;
  }
  QPointer<WebView> guard(view);
  view->evaluate(
      QStringLiteral(
          "(function(){var c=window.__VELTO_CLIENT__,w=window.__VELTO_WEB__;"
          "return JSON.stringify({client:!!c&&typeof c==='object',v:c?c.v:null,"
          "caps:c&&Array.isArray(c.capabilities)?c.capabilities.length:-1,"
          "token:!!(c&&c.deviceToken),receiver:!!w&&typeof w.receive==='function'});})()"),
      guarded(this, [this, guard, address, attempt, prefix](const QVariant& result) {
        if (!guard || guard->currentURL() != address) return;
        if (result.typeId() != QMetaType::QString) {
          log(QStringLiteral("warn"), prefix + QStringLiteral(" 注入回读失败 err=无返回"));
          return;
        }
        const QString text = result.toString();
        if (!text.contains(QLatin1String("\"client\":true"))) {
          log(QStringLiteral("warn"), prefix + QStringLiteral(" 注入=缺（上下文对象不在）"));
          return;
        }
        const int seconds = kVerifySchedule[attempt];
        if (text.contains(QLatin1String("\"receiver\":true"))) {
          QString line = prefix + QStringLiteral(" 注入=ok");
          if (seconds > 0)
            line += QStringLiteral("（收件人在加载完成后约 %1 秒装上）").arg(seconds);
          log(QStringLiteral("info"), line);
          return;
        }
        if (attempt + 1 < kVerifySchedule.size()) {
          const int wait = (kVerifySchedule[attempt + 1] - seconds) * 1000;
          QTimer::singleShot(wait, this, [this, guard, address, attempt] {
            if (guard) verifyInjection(guard, address, attempt + 1);
          });
          return;
        }
        log(QStringLiteral("warn"),
            prefix + QStringLiteral(" 注入=缺（等了 %1 秒收件人仍未装上）").arg(seconds));
      }));
}
