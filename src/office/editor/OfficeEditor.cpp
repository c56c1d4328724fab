#include "office/editor/OfficeEditor.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFileIO.h"
#include "office/editor/OfficeEditorPages.h"
#include "web/ScriptMessage.h"
#include "web/ShippedPages.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/WebDialogs.h"
#include "web/host/PageScriptCall.h"
#include "web/host/WebView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>
#include <QWebEngineDownloadRequest>

using namespace std::chrono_literals;

namespace {

const QString kHandler = QString::fromLatin1(OfficeEditor::handlerName);
const QString kPagePath = QStringLiteral("/office-native-host.html");

QString orLocal(const std::optional<QString>& value) {
  return value && !value->isEmpty() ? *value : QStringLiteral("local");
}

bool isLegacyOpening(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toLower();
  return extension == QLatin1String("doc") || extension == QLatin1String("dotx") ||
         extension == QLatin1String("xls");
}

QString jsonText(const QJsonValue& value) {
  const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

OfficeEditor::OfficeEditor(const QString& path, Parts parts, QObject* parent)
    : QObject(parent),
      config_(parts.config),
      settings_(parts.settings),
      io_(parts.io),
      dialogs_(parts.dialogs),
      workspace_(parts.workspace ? parts.workspace
                                 : std::make_shared<NoOfficeEditorWorkspace>()),
      clock_(parts.clock ? parts.clock : OfficeEditorClock::timers()),
      owner_(config_.ownerStamp()),
      tenant_(orLocal(config_.tenantCode())),
      user_(orLocal(config_.userUnionId())),
      base_(parts.base.isEmpty() ? ShippedPages::base(QString::fromLatin1(pageName))
                                 : parts.base),
      status_(QStringLiteral("正在连接文件编辑器…")),
      title_(QFileInfo(path).fileName()),
      path_(OfficeFiles::canonicalPath(path)),
      kind_(officeEditorKind(path).value_or(QString())),
      expectedKey_(currentDocumentKey(path_)) {
  printer_ = parts.printer;
  clipboard_ = parts.clipboard;
  conversion_ = parts.conversion;
  applyHeaders_ = std::move(parts.applyHeaders);
  ShippedPages::install(parts.profile);
  // A spare page already runs its kind's code and has announced itself: it only needs the file.
  std::optional<OfficeEditorPages::Page> spare;
  if (parts.pages && !kind_.isEmpty()) spare = parts.pages->take(kind_, base_, parts.profile);
  if (spare) {
    web_ = spare->view;
  } else {
    web_ = new WebView(parts.profile);
    web_->addUserScript(nativeScript(base_));
  }
  // Held weakly: the web view keeps its handlers alive, and must not keep the editor.
  web_->addScriptMessageHandler(
      kHandler, std::make_shared<WeakScriptMessageProxy>(
                    this, [this](const ScriptMessage& message) { acceptsMessage(message); }));
  web_->setDelegate(this, this);

  // Only a page that never announced itself gets this text: a failed opening keeps its own.
  readyDeadline_ = clock_->after(isLegacyOpening(path_) ? 150s : 30s, this, [this] {
    if (!loaded_ && !closed_ && !instance_)
      setStatus(QStringLiteral(
          "编辑器未就绪，请确认云文档已部署 Mac 文件宿主；可用系统程序打开文件。"));
  });
  diskTimer_ = clock_->every(2s, this, guarded(this, [this] { checkDiskChanges(false); }));
  if (spare)
    acceptsMessage(spare->ready);
  else
    web_->loadURL(pageURL(), 60000);
}

OfficeEditor::~OfficeEditor() {
  teardown();
  delete web_;
}

QUrl OfficeEditor::pageURL() const {
  return pageURL(base_, kind_);
}

QUrl OfficeEditor::pageURL(const QUrl& base, const QString& kind) {
  QUrl url = base.resolved(QUrl(kPagePath.mid(1)));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("format"), kind);
  url.setQuery(query);
  return url;
}

bool OfficeEditor::isOfPageOrigin(const QUrl& url, const QUrl& base) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem")) return true;
  return scheme == base.scheme() && url.host() == base.host() && url.port() == base.port();
}

bool OfficeEditor::isEditorPage(const QUrl& url, const QUrl& base) {
  return url.isValid() && !url.isEmpty() && url.scheme() == base.scheme() &&
         url.host() == base.host() && url.port() == base.port() && url.path() == kPagePath;
}

QString OfficeEditor::nativeScript(const QUrl& base) {
  QString origin = base.scheme() + QStringLiteral("://") + base.host();
  if (base.port() != -1) origin += u':' + QString::number(base.port());
  return QStringLiteral(
             "(function () {\n"
             "if (location.origin !== %1 || location.pathname !== %2) return;\n"
             "Object.defineProperty(window, '__VELTO_OFFICE_NATIVE__', { value: Object.freeze({\n"
             "  version: 1, printVersion: 1,\n"
             "  postMessage: function (m) { window.webkit.messageHandlers.%3.postMessage(m); }\n"
             "}), writable: false, configurable: false });\n"
             "})();")
      .arg(jsonText(origin), jsonText(kPagePath), kHandler);
}

bool OfficeEditor::isCurrentAccount() const {
  return config_.ownsWork(owner_);
}

QString OfficeEditor::currentDocumentKey(const QString& path) const {
  return officeDocumentKey(path, officeScopedDefaults(settings_, config_));
}

void OfficeEditor::setStatus(const QString& text) {
  if (status_ == text) return;
  status_ = text;
  publish();
}

void OfficeEditor::publish() {
  Q_EMIT changed();
}

// ---- the bridge ----------------------------------------------------------------------------

OfficeOutcome<OfficeDone> OfficeEditor::send(const QString& type, const QJsonObject& payload,
                                             const std::optional<QString>& reqId) {
  if (!isCurrentAccount() || closed_ || !web_ || !isEditorPage(web_->currentURL(), base_))
    return OfficeError{QStringLiteral("编辑器或账号已变化")};
  QJsonObject envelope{
      {QStringLiteral("proto"), QString::fromLatin1(proto)},
      {QStringLiteral("type"), type},
      {QStringLiteral("instanceId"), instance_ ? QJsonValue(*instance_) : QJsonValue()},
      {QStringLiteral("documentKey"), documentKey_ ? QJsonValue(*documentKey_) : QJsonValue()},
      {QStringLiteral("payload"), payload}};
  if (reqId) envelope.insert(QStringLiteral("reqId"), *reqId);
  // The kind of each message only: payloads hold the document.
  AppLogger::shared().log(QStringLiteral("OfficeEditor"), QStringLiteral("→ ") + type);
  deliver(*web_, envelope, guarded(this, [this, reqId](const PageScriptResult& result) {
    if (result.error && reqId) resolveRequest(*reqId, OfficeError{*result.error});
  }));
  return OfficeDone{};
}

void OfficeEditor::deliver(WebView& view, const QJsonObject& envelope,
                           std::function<void(const PageScriptResult&)> done) {
  PageScriptCall::run(view, QStringLiteral("window.__VELTO_OFFICE_RECEIVE__?.(envelope);"),
                      {QStringLiteral("envelope")},
                      {QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))},
                      10s, std::move(done));
}

std::chrono::milliseconds OfficeEditor::deadlineFor(const QString& command) const {
  if (command == QLatin1String("print")) return 300s;
  if ((command == QLatin1String("open") || command == QLatin1String("reload")) &&
      isLegacyOpening(path_))
    return 150s;
  return 45s;
}

void OfficeEditor::request(const QString& command, const QJsonObject& payload, Reply done) {
  const auto refuse = [this, &done](const QString& text) {
    postToMain(this, [done = std::move(done), text] { done(OfficeError{text}); });
  };
  if (!instance_ || !isCurrentAccount() || closed_ || navigating_ || !commands_.contains(command))
    return refuse(QStringLiteral("编辑器未就绪或未声明支持 ") + command);
  const QString reqId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  Pending entry{std::move(done), {}, instance_};
  entry.deadline = clock_->after(deadlineFor(command), this,
                                 guarded(this, [this, reqId] { expireRequest(reqId); }));
  pending_.emplace(reqId, std::move(entry));
  const OfficeOutcome<OfficeDone> sent = send(command, payload, reqId);
  if (!sent.isOk()) {
    auto node = pending_.extract(reqId);
    if (node.empty()) return;
    node.mapped().deadline();
    done = std::move(node.mapped().done);
    refuse(sent.error().message);
  }
}

void OfficeEditor::resolveRequest(const QString& reqId, OfficeOutcome<QJsonObject> outcome) {
  auto node = pending_.extract(reqId);
  if (node.empty()) return;  // late, repeated or unknown: only its state fields counted
  Pending entry = std::move(node.mapped());
  if (entry.deadline) entry.deadline();
  if (outcome.isOk() && (entry.instance != instance_ || !isCurrentAccount() || closed_))
    outcome = OfficeError{QStringLiteral("编辑器实例已变化，请重读状态")};
  entry.done(std::move(outcome));
}

void OfficeEditor::expireRequest(const QString& reqId) {
  auto node = pending_.extract(reqId);
  if (node.empty()) return;
  node.mapped().done(
      OfficeError{QStringLiteral("编辑器操作超时；不要重发旧写操作，请重新读取状态")});
}

void OfficeEditor::failPendingRequests() {
  std::map<QString, Pending> waiting;
  waiting.swap(pending_);
  for (auto& [reqId, entry] : waiting) {
    if (entry.deadline) entry.deadline();
    entry.done(OfficeError{QStringLiteral("编辑器页面已刷新或关闭，请重新读取状态")});
  }
}

void OfficeEditor::acceptsMessage(const ScriptMessage& message) {
  if (!message.isMainFrame || !isEditorPage(message.frameURL, base_)) return;
  if (!message.body.isObject()) return;
  const QJsonObject body = message.body.toObject();
  if (body.value(QStringLiteral("proto")).toString() != QLatin1String(proto)) return;
  postToMain(this, [this, body] { handleMessage(body); });
}

void OfficeEditor::sendHostState() {
  // In a window the page offers the document chat; in the side panel, its own window.
  const bool windowed = workspace_->showsInWindow(*this);
  send(QStringLiteral("fullscreen_changed"),
       {{QStringLiteral("active"), windowed},
        {QStringLiteral("independentWindowVersion"), windowed ? 0 : 1},
        {QStringLiteral("documentChatVersion"), windowed ? 1 : 0},
        {QStringLiteral("documentChatVisible"), workspace_->documentChatShown(*this)}});
}

// ---- closing, crash and reconnect -------------------------------------------------------------

void OfficeEditor::requestClose(std::function<void(bool)> done) {
  const auto answer = [this](std::function<void(bool)> to, bool closed) {
    closing_ = false;
    postToMain(this, [to = std::move(to), closed] { to(closed); });
  };
  if (closed_) return postToMain(this, [done] { done(true); });
  if (closing_) return postToMain(this, [done] { done(false); });
  closing_ = true;
  // Nothing is in the page yet: the conversion stops and the file on disk is as it was.
  if (converting_) {
    teardown();
    return answer(std::move(done), true);
  }
  if (processCrashed_) {
    const int choice =
        dialogs_.ask(web_, QStringLiteral("编辑器进程已退出"),
                     QStringLiteral("关闭后可以重新打开并检查恢复草稿。"),
                     {QStringLiteral("关闭并保留恢复稿"), QStringLiteral("取消")});
    if (choice == 0) teardown();
    return answer(std::move(done), choice == 0);
  }
  if (!instance_) {
    teardown();
    return answer(std::move(done), true);
  }
  request(QStringLiteral("get_state"), {},
          guarded(this, [this, done = std::move(done)](OfficeOutcome<QJsonObject> state) mutable {
            if (!state.isOk()) {
              setStatus(state.error().message);
              closing_ = false;
              return done(false);
            }
            closeAfterState(state.value(), std::move(done));
          }));
}

void OfficeEditor::closeAfterState(const QJsonObject& state, std::function<void(bool)> done) {
  const auto finish = [this, &done](bool closed) {
    closing_ = false;
    done(closed);
  };
  const auto flag = [&state](const char* key) {
    const QJsonValue value = state.value(QString::fromLatin1(key));
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
  };
  if (flag("loaded") == false) {
    teardown();
    return finish(true);
  }
  if (flag("busy") == true || flag("saving") == true || saving_) {
    setStatus(QStringLiteral("文件正在处理、打印或保存，请稍后关闭"));
    return finish(false);
  }
  if (flag("dirty") != true) return sendClose(false, std::move(done));
  const int choice = dialogs_.ask(
      web_, QStringLiteral("保存对“") + QFileInfo(path_).fileName() + QStringLiteral("”的更改？"),
      QStringLiteral("关闭后未保存的修改将丢失。"),
      {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")});
  if (choice == 1) return sendClose(true, std::move(done));
  if (choice != 0) return finish(false);
  save(false,
       guarded(this, [this, done = std::move(done)](OfficeOutcome<OfficeDone> saved) mutable {
         if (!saved.isOk()) {
           setStatus(saved.error().message);
           closing_ = false;
           return done(false);
         }
         sendClose(false, std::move(done));
       }));
}

void OfficeEditor::sendClose(bool discard, std::function<void(bool)> done) {
  request(QStringLiteral("request_close"), {{QStringLiteral("discard"), discard}},
          guarded(this, [this, done = std::move(done)](OfficeOutcome<QJsonObject> closed) {
            closing_ = false;
            if (!closed.isOk()) {
              setStatus(closed.error().message);
              return done(false);
            }
            teardown();
            done(true);
          }));
}

void OfficeEditor::closeForQuit(std::function<void()> done) {
  quitting_ = true;
  // Queued on the application, so the caller hears it after the teardown has let the editor go.
  auto once = std::make_shared<std::function<void()>>(std::move(done));
  const auto finish = [this, once] {
    if (!*once) return;
    postToMain(QCoreApplication::instance(), std::exchange(*once, nullptr));
    teardown();
  };
  // A page that is gone, or holds no document yet, keeps no typing: nothing to wait for.
  if (closed_ || converting_ || processCrashed_ || !loaded_ || !instance_) return finish();
  const OfficeEditorClock::Cancel wait = clock_->after(quitPageWait, this, finish);
  request(QStringLiteral("request_close"), {{QStringLiteral("discard"), false}},
          [finish, wait](const OfficeOutcome<QJsonObject>&) {
            wait();
            finish();
          });
}

void OfficeEditor::teardown() {
  if (closed_) return;
  closed_ = true;
  failPendingRequests();
  for (OfficeEditorClock::Cancel* cancel : {&diskTimer_, &autoSave_, &readyDeadline_}) {
    if (*cancel) (*cancel)();
    *cancel = nullptr;
  }
  references_.clear();
  if (web_) {
    web_->stop();
    web_->removeScriptMessageHandler(kHandler);
  }
  cancelConversion();
  std::map<QString, QPointer<OfficePrintJob>> jobs;
  jobs.swap(printJobs_);
  for (auto& [requestId, job] : jobs) {
    if (!job) continue;
    job->finish(false, QStringLiteral("打印请求已取消"));
    job->deleteLater();
  }
  if (web_) web_->setDelegate(nullptr, nullptr);
  workspace_->forgetEditor(*this);
  publish();
}

void OfficeEditor::renderProcessTerminated(WebView*) {
  failPendingRequests();
  status_ = QStringLiteral("编辑器进程已退出，请从菜单重新连接并恢复草稿。");
  loaded_ = false;
  processCrashed_ = true;
  publish();
  if (dirty_ || saving_) return;
  // Once by itself until the document is up again: with the engine's helpers gone (a session's
  // end signals them all) every load would die at once, and die again.
  if (std::exchange(reloadedSinceUp_, true)) return;
  reloadEditorPage();
}

// A fresh load of the page's address: a dead page has nothing left to reload. None at a quit.
void OfficeEditor::reloadEditorPage() {
  postToMain(this, [this] {
    if (!closed_ && !quitting_ && web_) web_->loadURL(pageURL(), 60000);
  });
}

void OfficeEditor::reconnect() {
  if (closed_ || !web_) return;
  if (loaded_ || dirty_ || converting_ || saving_ || processCrashed_) {
    if (!processCrashed_) return setStatus(QStringLiteral("文件仍在编辑，请保存后刷新。"));
    const int choice = dialogs_.ask(
        web_, QStringLiteral("重新连接编辑器"),
        QStringLiteral(
            "将重新加载网页并检查恢复草稿；尚未写入草稿的最近修改可能无法恢复。"),
        {QStringLiteral("重新连接"), QStringLiteral("取消")});
    if (choice != 0) return;
    dirty_ = saving_ = processCrashed_ = false;
    publish();
    return reloadEditorPage();
  }
  setStatus(QStringLiteral("正在重试打开文件…"));
  failPendingRequests();
  reloadEditorPage();
}

// ---- what the page may do in its web view -------------------------------------------------

bool OfficeEditor::allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType,
                                   bool isMainFrame) {
  if (!isCurrentAccount() || closed_ || !url.isValid()) return false;
  // Every message counts as the top document's, whichever frame's script called the page's
  // bridge object, and a frame of the page's origin reaches it: no document of that origin
  // (nor a blob of it) loads in a frame. The page's own frames are written by the page (the
  // sandboxed preview); frames of other sites load, cross-origin to the page.
  if (!isMainFrame) return !isOfPageOrigin(url, base_);
  if (!isEditorPage(url, base_)) return false;
  if (!instance_) return true;
  if (dirty_ || saving_) {
    setStatus(QStringLiteral("文件尚未保存或正在保存，请完成后再刷新。"));
    return false;
  }
  navigating_ = true;
  loaded_ = false;
  failPendingRequests();
  publish();
  return true;
}

void OfficeEditor::newWindowRequested(WebView*, QWebEngineNewWindowRequest&) {
  // Not opened: the page cannot open windows or pop-ups.
}

QStringList OfficeEditor::chooseFiles(WebView*, QWebEnginePage::FileSelectionMode mode,
                                      const QStringList&) {
  if (!isCurrentAccount() || closed_) return {};
  return dialogs_.openFiles(web_, mode == QWebEnginePage::FileSelectUploadFolder,
                            mode == QWebEnginePage::FileSelectOpenMultiple);
}

void OfficeEditor::downloadRequested(WebView* view, QWebEngineDownloadRequest* download) {
  // Only the editor page's own downloads, to a place the user picks while nothing changed.
  const std::optional<QString> instance = instance_;
  const std::optional<QString> documentKey = documentKey_;
  if (!isCurrentAccount() || closed_ || !view || !isEditorPage(view->currentURL(), base_))
    return download->cancel();
  const std::optional<QString> target =
      dialogs_.saveFileName(web_, download->suggestedFileName());
  if (!target || !isCurrentAccount() || closed_ || instance_ != instance ||
      documentKey_ != documentKey)
    return download->cancel();
  const QFileInfo file(*target);
  download->setDownloadDirectory(file.absolutePath());
  download->setDownloadFileName(file.fileName());
  download->accept();
}

void OfficeEditor::loadFailed(WebView*, int code, const QString& description, bool afterCommit) {
  if (afterCommit || code == WebView::kCancelledCode || closed_) return;
  setStatus(QStringLiteral("加载失败：") + description);
}

std::optional<WebPageDialogAnswer> OfficeEditor::pageDialog(WebView*,
                                                            const WebPageDialog& dialog) {
  const QString title = QStringLiteral("文件编辑器");
  const QString ok = QStringLiteral("确定");
  const QString cancel = QStringLiteral("取消");
  switch (dialog.kind) {
    case WebPageDialog::Kind::alert:
      dialogs_.ask(web_, title, dialog.text, {ok});
      return WebPageDialogAnswer{true, {}};
    case WebPageDialog::Kind::confirm:
      return WebPageDialogAnswer{dialogs_.ask(web_, title, dialog.text, {ok, cancel}) == 0, {}};
    case WebPageDialog::Kind::prompt: {
      const std::optional<QString> text =
          dialogs_.askText(web_, title, dialog.text, dialog.defaultText);
      return WebPageDialogAnswer{text.has_value(), text.value_or(QString())};
    }
  }
  return std::nullopt;
}
