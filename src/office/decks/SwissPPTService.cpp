#include "office/decks/SwissPPTService.h"

#include "api/ServiceEndpoint.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "office/decks/DeckDesktop.h"
#include "office/decks/DeckExportFiles.h"
#include "office/decks/DeckQualityReport.h"
#include "office/decks/SwissPDFExporter.h"
#include "office/decks/SwissPPTXExporter.h"
#include "office/presentation/PPTSessionStore.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

void console(const QString& line) {
  qInfo().noquote() << QStringLiteral("[SwissPPT] ") + line;
}

QString compact(const QJsonValue& value) {
  const QJsonDocument document =
      value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
  return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString stringArg(const QJsonObject& args, const char* key, const QString& fallback = {}) {
  const QJsonValue value = args.value(QLatin1String(key));
  return value.isString() ? value.toString() : fallback;
}

bool boolArg(const QJsonObject& args, const char* key) {
  const QJsonValue value = args.value(QLatin1String(key));
  return value.isBool() && value.toBool();
}

bool isHTMLPage(const QString& content) {
  return content.contains(QStringLiteral("<!doctype html>"), Qt::CaseInsensitive) ||
         content.contains(QStringLiteral("<html"), Qt::CaseInsensitive);
}

}  // namespace

SwissPPTService::SwissPPTService(Environment env, QObject* parent)
    : QObject(parent), env_(std::move(env)) {
  if (!env_.schedule) {
    env_.schedule = [](std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> step) {
      QTimer::singleShot(delay, context, std::move(step));
    };
  }
  loadResumableCheckpoint();
}

SwissPPTService::~SwissPPTService() = default;

std::optional<SwissPPTService::BridgeMessage> SwissPPTService::decodeMessage(
    const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonObject object = body.toObject();
  const QJsonValue reqId = object.value(QStringLiteral("reqId"));
  const QJsonValue cmd = object.value(QStringLiteral("cmd"));
  if (!reqId.isString() || !cmd.isString()) return std::nullopt;
  return BridgeMessage{reqId.toString(), cmd.toString(),
                       object.value(QStringLiteral("args")).toObject()};
}

void SwissPPTService::attachPage(QObject* owner, DeckPageScript* page) {
  VELTO_EXPECT_MAIN_THREAD();
  pageOwner_ = owner;
  page_ = page;
  webViewReady_ = false;
}

void SwissPPTService::evaluate(const QString& script) {
  if (pageOwner_ && page_) page_->evaluate(script, {});
}

void SwissPPTService::callPage(const QString& function, const QJsonObject& args) {
  evaluate(QStringLiteral("window.%1&&window.%1(%2)").arg(function, compact(args)));
}

void SwissPPTService::resolve(const QString& reqId, bool ok, const QJsonValue& payload) {
  const QJsonObject answer{
      {QStringLiteral("reqId"), reqId}, {QStringLiteral("ok"), ok}, {QStringLiteral("p"), payload}};
  evaluate(QStringLiteral("(function(a){window.__swissResolve&&window.__swissResolve(a.reqId,a.ok,"
                          "a.p);})(") +
           compact(answer) + QStringLiteral(")"));
}

void SwissPPTService::dropAnswer(const QString& reqId) {
  // Every request gets one answer: a page left waiting would ignore every later generation.
  resolve(reqId, false, QStringLiteral("账号已切换"));
}

void SwissPPTService::beginGeneration(const QString& statusText) {
  genStamp_ = env_.config.ownerStamp();
  genCheckpointPath_ = tenantCheckpointPath();
  setIsGenerating(true);
  setStatus(statusText);
  setIsEditing(false);
  ++genToken_;
}

void SwissPPTService::endGeneration(const QString& statusText) {
  ++genToken_;
  setIsGenerating(false);
  setStatus(statusText);
}

void SwissPPTService::requestGenerate(const QString& markdown, const QString& name,
                                      const std::optional<QUuid>& sessionId, const QString& style,
                                      const QString& variant, std::optional<int> targetPages) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString input = markdown.trimmed();
  if (input.isEmpty()) return;
  inputMarkdown_ = input;
  inputName_ = name.isEmpty() ? QStringLiteral("输入") : name;
  genStyle_ = style.isEmpty() ? QStringLiteral("swiss") : style;
  genVariant_ = variant.isEmpty() ? QStringLiteral("light") : variant;
  targetPages_ = targetPages && *targetPages >= 1 ? targetPages : std::nullopt;
  setCurrentSessionId(sessionId.value_or(QUuid::createUuid()));
  setLastHTML(std::nullopt);
  beginGeneration(QStringLiteral("准备生成…"));
  console(QStringLiteral("requestGenerate name=%1 len=%2 webViewReady=%3")
              .arg(inputName_)
              .arg(input.size())
              .arg(webViewReady_ ? 1 : 0));
  armWatchdog();
  if (webViewReady_) {
    sendGeneration();
  } else {
    pendingGenerate_ = true;
    console(QStringLiteral("webview not ready — generation queued"));
  }
}

void SwissPPTService::resumeGeneration() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> text = DeckCheckpoint::read(checkpointURL());
  // Only a JSON object goes back to the page, re-encoded by us: the file's text is never run.
  const std::optional<QJsonObject> checkpoint = text ? DeckCheckpoint::parse(*text) : std::nullopt;
  if (!checkpoint) {
    publishCheckpoint(std::nullopt);
    return;
  }
  const QUuid saved(checkpoint->value(QStringLiteral("sessionId")).toString());
  setCurrentSessionId(saved.isNull() ? QUuid::createUuid() : saved);
  beginGeneration(QStringLiteral("恢复生成…"));
  setHasResumableGeneration(false);
  pendingResume_ = checkpoint;
  armWatchdog();
  if (webViewReady_)
    sendResume();
  else
    console(QStringLiteral("resume queued — webview not ready"));
}

void SwissPPTService::loadDeck(const QString& html, const QUuid& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  setCurrentSessionId(sessionId);
  setLastHTML(html);
  setIsGenerating(false);
  setIsEditing(false);
  setStatus(QStringLiteral("已恢复"));
  pendingLoadHTML_ = html;
  if (webViewReady_)
    sendDeck();
  else
    console(QStringLiteral("loadDeck queued — webview not ready"));
}

void SwissPPTService::engineLoaded() {
  VELTO_EXPECT_MAIN_THREAD();
  webViewReady_ = true;
  console(QStringLiteral("engine.html loaded; pendingGenerate=%1").arg(pendingGenerate_ ? 1 : 0));
  if (pendingGenerate_) {
    pendingGenerate_ = false;
    sendGeneration();
  } else if (pendingResume_) {
    sendResume();
  } else if (pendingLoadHTML_) {
    sendDeck();
  }
}

void SwissPPTService::sendGeneration() {
  callPage(QStringLiteral("__swissOpenMarkdown"),
           {{QStringLiteral("name"), inputName_}, {QStringLiteral("text"), inputMarkdown_}});
  callPage(QStringLiteral("__swissGenerate"),
           {{QStringLiteral("style"), genStyle_},
            {QStringLiteral("variant"), genVariant_},
            {QStringLiteral("theme"), QStringLiteral("ikb")},
            {QStringLiteral("targetPages"), targetPages_.value_or(0)}});
}

void SwissPPTService::sendResume() {
  const std::optional<QJsonObject> checkpoint = std::exchange(pendingResume_, std::nullopt);
  if (checkpoint) callPage(QStringLiteral("__swissResumeGenerate"), *checkpoint);
}

void SwissPPTService::sendDeck() {
  const std::optional<QString> html = std::exchange(pendingLoadHTML_, std::nullopt);
  if (html) callPage(QStringLiteral("__swissLoadDeck"), {{QStringLiteral("html"), *html}});
}

void SwissPPTService::armWatchdog() {
  if (!isGenerating()) return;
  const int tick = ++watchdogTick_;
  const int token = genToken_;
  env_.schedule(watchdogDelay, this, [this, tick, token] {
    if (!isGenerating() || genToken_ != token || watchdogTick_ != tick) return;
    console(QStringLiteral("watchdog fired — 连续 300s 无 LLM 活动,判定卡死"));
    setIsGenerating(false);
    setStatus(QStringLiteral("生成超时，请重试"));
  });
}

void SwissPPTService::handleBridge(const BridgeMessage& message) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString& cmd = message.cmd;
  const QJsonObject& args = message.args;
  if (cmd == QLatin1String("ask_llm")) {
    askModel(message.reqId, stringArg(args, "system"), stringArg(args, "prompt"));
  } else if (cmd == QLatin1String("read_file")) {
    resolve(message.reqId, true, inputMarkdown_);
  } else if (cmd == QLatin1String("write_file")) {
    const QString content = stringArg(args, "content");
    if (isHTMLPage(content)) {
      setLastHTML(content);
      deckGenerated(content);
    }
    resolve(message.reqId, true, QString());
  } else if (cmd == QLatin1String("ckpt_save")) {
    saveCheckpoint(stringArg(args, "json"));
    resolve(message.reqId, true, QString());
  } else if (cmd == QLatin1String("ckpt_load")) {
    resolve(message.reqId, true, DeckCheckpoint::read(checkpointURL()).value_or(QString()));
  } else if (cmd == QLatin1String("ckpt_clear")) {
    discardCheckpoint();
    resolve(message.reqId, true, QString());
  } else if (cmd == QLatin1String("__edit_mode")) {
    setIsEditing(boolArg(args, "editing"));
    console(QStringLiteral("edit mode = %1").arg(isEditing() ? 1 : 0));
  } else if (cmd == QLatin1String("__generate_done")) {
    const bool ok = boolArg(args, "ok");
    endGeneration(ok ? QStringLiteral("已生成") : QStringLiteral("生成失败，请重试"));
    console(QStringLiteral("generate done ok=%1").arg(ok ? 1 : 0));
  } else if (cmd == QLatin1String("__js_error")) {
    console(QStringLiteral("JS %1: %2 | %3")
                .arg(stringArg(args, "kind", QStringLiteral("?")), stringArg(args, "message"),
                     stringArg(args, "extra")));
  } else if (cmd == QLatin1String("export_pptx")) {
    exportCommand(message, false);
  } else if (cmd == QLatin1String("export_pdf_render")) {
    exportCommand(message, true);
  } else if (cmd == QLatin1String("export_pdf")) {
    const QString content = stringArg(args, "content");
    exportHTML(stringArg(args, "name", QStringLiteral("presentation")),
               content.isEmpty() ? lastHTML().value_or(QString()) : content,
               guarded(this, [this, reqId = message.reqId](bool saved, const QString& failure) {
                 if (!failure.isEmpty()) return resolve(reqId, false, failure);
                 resolve(reqId, true, saved ? QString() : QStringLiteral("cancelled"));
               }));
  } else if (cmd == QLatin1String("publish_share")) {
    publishCommand(message);
  } else if (cmd == QLatin1String("check_ppt_quality")) {
    resolve(message.reqId, true, makeLocalQualityReport());
  } else {
    resolve(message.reqId, true, QString());
  }
}

void SwissPPTService::askModel(const QString& reqId, const QString& system, const QString& prompt) {
  console(
      QStringLiteral("ask_llm → server (sys=%1 prompt=%2)").arg(system.size()).arg(prompt.size()));
  armWatchdog();
  const OwnerStamp stamp = env_.config.ownerStamp();
  QPointer<SwissPPTService> self(this);
  // Whether the answer may still reach the page: the service lives and the owner is the same.
  auto owned = [self, stamp] {
    if (!self) return false;  // returns a value
    if (self->env_.config.ownsWork(stamp)) return true;
    AppLogger::shared().log(QStringLiteral("SwissPPT"),
                            QStringLiteral("ask_llm answer of an earlier account dropped"));
    return false;
  };
  const std::optional<QNetworkRequest> request = DeDirodStream::eventsRequest(env_.endpoint);
  if (!request) {
    console(QStringLiteral("ask_llm ✗ 服务地址未配置"));
    armWatchdog();
    resolve(reqId, false, QStringLiteral("服务地址未配置"));
    return;
  }
  const QJsonArray messages{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                        {QStringLiteral("content"), prompt}}};
  // No transfer timeout: the stream's stall limit (the watchdog's delay) ends a silent answer.
  QNetworkReply* reply = env_.session.post(
      *request, QJsonDocument(DeDirodStream::turnBody(messages, maxModelTokens, system,
                                                      QStringLiteral("ppt")))
                    .toJson(QJsonDocument::Compact));
  auto answer = std::make_shared<QString>();
  DeDirodStream::open(reply,
                      DeDirodStream::Callbacks{
                          .onChunk = [answer](const QString& piece) { answer->append(piece); },
                          .onComplete =
                              [self, owned, reqId, answer] {
                                console(QStringLiteral("ask_llm ← %1 chars").arg(answer->size()));
                                if (!owned()) {
                                  if (self) self->dropAnswer(reqId);
                                  return;
                                }
                                self->armWatchdog();
                                self->resolve(reqId, true, *answer);
                              },
                          .onError =
                              [self, owned, reqId](const PPTError& error) {
                                console(QStringLiteral("ask_llm ✗ ") + error.description);
                                if (!owned()) {
                                  if (self) self->dropAnswer(reqId);
                                  return;
                                }
                                self->armWatchdog();
                                self->resolve(reqId, false, error.description);
                              },
                          .onUsage = {}},
                      {}, watchdogDelay);
}

std::optional<QString> SwissPPTService::deckTitle(const QString& markdown) {
  for (const QString& line : markdown.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QString text = line.trimmed();
    if (!text.startsWith(QLatin1Char('#'))) continue;
    while (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
    return text.trimmed().left(50);
  }
  return std::nullopt;
}

qint64 SwissPPTService::pageCount(const QString& html) {
  return std::max(html.count(QStringLiteral("class=\"canvas-card\"")),
                  html.count(QStringLiteral("class=\"bslide")));
}

void SwissPPTService::deckGenerated(const QString& html) {
  const std::optional<QUuid> id = currentSessionId();
  if (!id) return;
  if (isGenerating() && !env_.config.ownsWork(genStamp_)) {
    AppLogger::shared().log(QStringLiteral("SwissPPT"),
                            QStringLiteral("deck of an earlier account not recorded"));
    return;
  }
  const QString title = deckTitle(inputMarkdown_).value_or(inputName_);
  const QList<StoredMessage> messages{
      StoredMessage{QStringLiteral("user"), inputMarkdown_.left(200), std::nullopt},
      StoredMessage{QStringLiteral("assistant"), QStringLiteral("✅ 瑞士风 PPT 已生成"),
                    std::nullopt}};
  env_.store.save(*id, title, html, pageCount(html), messages, inputMarkdown_);
}

QString SwissPPTService::tenantCheckpointPath() {
  QDir().mkpath(env_.checkpointBase);
  return env_.config.tenantScopedDirectory(env_.checkpointBase, false) + QLatin1Char('/') +
         QLatin1String(DeckCheckpoint::fileName);
}

QString SwissPPTService::checkpointURL() {
  return isGenerating() && !genCheckpointPath_.isEmpty() ? genCheckpointPath_
                                                         : tenantCheckpointPath();
}

void SwissPPTService::publishCheckpoint(const std::optional<QJsonObject>& checkpoint) {
  setHasResumableGeneration(checkpoint.has_value());
  setResumableInfo(checkpoint ? DeckCheckpoint::describe(*checkpoint) : QString());
}

void SwissPPTService::saveCheckpoint(const QString& json) {
  if (json.isEmpty()) return;
  std::optional<QJsonObject> checkpoint = DeckCheckpoint::parse(json);
  if (!checkpoint) return;
  checkpoint->insert(
      QStringLiteral("sessionId"),
      PresentationRecords::uuidText(currentSessionId().value_or(QUuid::createUuid())));
  checkpoint_.write(checkpointURL(), *checkpoint);
  // The hint belongs to the account shown; a save of an earlier one only lands in its folder.
  if (!isGenerating() || env_.config.ownsWork(genStamp_)) publishCheckpoint(checkpoint);
}

void SwissPPTService::loadResumableCheckpoint() {
  const std::optional<QString> text = DeckCheckpoint::read(tenantCheckpointPath());
  publishCheckpoint(text ? DeckCheckpoint::parse(*text) : std::nullopt);
}

void SwissPPTService::dropAccountWork() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isGenerating()) console(QStringLiteral("account changed — generation ended"));
  pendingGenerate_ = false;
  pendingResume_.reset();
  pendingLoadHTML_.reset();
  inputMarkdown_.clear();
  inputName_ = QStringLiteral("输入");
  if (isGenerating()) endGeneration(QString());
  setLastHTML(std::nullopt);
  setCurrentSessionId(std::nullopt);
  setIsEditing(false);
  // The page fails the requests it still waits for, so its run ends and a new one can start.
  callPage(QStringLiteral("__swissReset"), {});
}

void SwissPPTService::discardCheckpoint() {
  checkpoint_.remove(checkpointURL());
  publishCheckpoint(std::nullopt);
}

void SwissPPTService::runScript(const QString& script, const std::optional<QString>& outputPath) {
  auto report = [script, outputPath](const QString& result) {
    AppLogger::shared().log(
        QStringLiteral("SwissPPT"),
        QStringLiteral("自测 JS ") + script.left(60) + QStringLiteral(" → ") + result.left(200));
    if (outputPath) PPTSessionStore::writeUTF8(result, *outputPath);
  };
  if (!pageOwner_ || !page_) {
    report(QStringLiteral("no-webview"));
    return;
  }
  page_->evaluate(script, [report](const QVariant& value) {
    report(value.isValid() && !value.isNull() ? value.toString() : QStringLiteral("null"));
  });
}

// ---- exports and sharing --------------------------------------------------------------------

namespace {

void exportLog(const QString& line) {
  AppLogger::shared().log(QStringLiteral("SwissPPT"), line);
}

}  // namespace

DeckDesktop& SwissPPTService::desktop() {
  if (env_.desktop) return *env_.desktop;
  if (!systemDesktop_) systemDesktop_ = std::make_unique<SystemDeckDesktop>();
  return *systemDesktop_;
}

void SwissPPTService::startExport(bool pdf, const QString& name,
                                  const std::optional<QString>& outPath, ExportDone done) {
  const DeckPageRef page{pageOwner_, page_};
  if (!page.alive()) return done(false, QStringLiteral("预览未就绪"));
  std::unique_ptr<DeckSlideWalk>& slot = pdf ? pdfExporter_ : pptxExporter_;
  // A second export of a kind would leave the first one's caller without an answer.
  if (slot) return done(false, QStringLiteral("正在导出，请稍候"));
  QPointer<SwissPPTService> self(this);
  auto finished = guarded(this, [this, pdf, done](bool ok, const QString& message) {
    {
      std::unique_ptr<DeckSlideWalk>& held = pdf ? pdfExporter_ : pptxExporter_;
      if (held) held.release()->deleteLater();
    }
    done(ok, message);
  });
  if (pdf) {
    slot = std::make_unique<SwissPDFExporter>(desktop(), page, name, outPath, finished);
  } else {
    const OwnerStamp stamp = env_.config.ownerStamp();
    QString downloads = env_.downloads;
    if (downloads.isEmpty())
      downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    slot = std::make_unique<SwissPPTXExporter>(
        SwissPPTXExporter::Environment{
            .endpoint = env_.endpoint,
            .session = env_.session,
            .desktop = desktop(),
            .downloads = downloads,
            .owned = [self, stamp] { return self && self->env_.config.ownsWork(stamp); }},
        page, name, outPath, finished);
  }
  slot->start();
}

void SwissPPTService::exportCommand(const BridgeMessage& message, bool pdf) {
  const QString name = stringArg(message.args, "name", QStringLiteral("presentation"));
  QPointer<SwissPPTService> self(this);
  startExport(
      pdf, name, std::nullopt, [self, pdf, reqId = message.reqId](bool ok, const QString& text) {
        const QString style = self ? self->genStyle_ : QStringLiteral("?");
        if (!pdf)
          exportLog(QStringLiteral("导出PPTX ") +
                    (ok ? QStringLiteral("ok") : QStringLiteral("失败：") + text) +
                    QStringLiteral(" style=") + style);
        else if (!ok && text != QLatin1String("cancelled"))
          exportLog(QStringLiteral("导出PDF 失败：") + text + QStringLiteral(" style=") + style);
        if (self) self->resolve(reqId, ok, ok ? QString() : text);
      });
}

void SwissPPTService::exportDeck(bool pdf, const QString& path, ExportDone done) {
  VELTO_EXPECT_MAIN_THREAD();
  startExport(pdf, inputName_, path, std::move(done));
}

void SwissPPTService::exportHTML(const QString& name, const QString& html,
                                 std::function<void(bool, const QString&)> done) {
  if (html.isEmpty()) return done(false, {});
  QPointer<SwissPPTService> self(this);
  QTimer::singleShot(0, this, [self, name, html, done] {
    const std::optional<QString> path =
        self->desktop().savePath(QStringLiteral("导出瑞士风 PPT"),
                                 DeckExportFiles::cleanName(name) + QStringLiteral(".html"),
                                 QStringLiteral("HTML (*.html)"));
    if (!path || path->isEmpty()) return done(false, {});
    if (const auto failure = DeckExportFiles::replaceChosenFile(*path, html.toUtf8())) {
      console(QStringLiteral("export write failed: ") + *failure);
      return done(false, QStringLiteral("写入失败"));
    }
    done(true, {});
  });
}

void SwissPPTService::publishCommand(const BridgeMessage& message) {
  const QString content = stringArg(message.args, "content");
  const QString html = content.isEmpty() ? lastHTML().value_or(QString()) : content;
  const qsizetype bytes = html.toUtf8().size();
  QPointer<SwissPPTService> self(this);
  publishDeck(stringArg(message.args, "name"), html,
              [self, bytes, reqId = message.reqId](bool ok, const QString& text) {
                exportLog(QStringLiteral("分享链接 ") +
                          (ok ? QStringLiteral("ok ") + text : QStringLiteral("失败：") + text) +
                          QStringLiteral(" bytes=") + QString::number(bytes) +
                          QStringLiteral(" style=") +
                          (self ? self->genStyle_ : QStringLiteral("?")));
                if (self) self->resolve(reqId, ok, text);
              });
}

void SwissPPTService::publishDeck(const QString& name, const QString& html,
                                  std::function<void(bool, const QString&)> done) {
  if (html.isEmpty()) return done(false, QStringLiteral("幻灯片为空"));
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/native/ppt/publish"));
  if (!url || !url->isValid()) return done(false, QStringLiteral("服务地址未配置"));
  QJsonObject body{{QStringLiteral("html"), html}, {QStringLiteral("title"), name}};
  if (const std::optional<QUuid> id = currentSessionId())
    body.insert(QStringLiteral("session_id"), PresentationRecords::uuidText(*id));
  QNetworkRequest request(*url);
  request.setRawHeader("Content-Type", "application/json");
  env_.endpoint.applyCommonHeaders(request);
  request.setTransferTimeout(60000);
  QNetworkReply* reply =
      env_.session.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  ReplySizeCap::apply(reply);
  const OwnerStamp stamp = env_.config.ownerStamp();
  QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, stamp, done] {
    reply->deleteLater();
    if (!env_.config.ownsWork(stamp)) {
      exportLog(QStringLiteral("分享链接的结果属于之前的账号，已丢弃"));
      return done(false, QStringLiteral("账号已切换"));
    }
    handlePublishAnswer(reply, done);
  });
}

void SwissPPTService::handlePublishAnswer(QNetworkReply* reply,
                                          std::function<void(bool, const QString&)> done) {
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!code.isValid() && reply->error() != QNetworkReply::NoError) {
    const auto capped = ReplySizeCap::failure(reply);
    return done(false, QStringLiteral("网络错误：") + capped.value_or(reply->errorString()));
  }
  const int status = code.isValid() ? code.toInt() : -1;
  if (status == 401) return done(false, QStringLiteral("未登录或登录已过期"));
  if (status == 400) return done(false, QStringLiteral("这份幻灯片无法发布"));
  const QByteArray body = finishedReplyBody(reply);
  if (status != 200 || body.isEmpty())
    return done(false, QStringLiteral("服务端 ") + QString::number(status));
  const QJsonValue link = QJsonDocument::fromJson(body)
                              .object()
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("url"));
  if (!link.isString() || link.toString().isEmpty())
    return done(false, QStringLiteral("返回数据异常"));
  shareLinkReady(link.toString());
  done(true, link.toString());
}

void SwissPPTService::shareLinkReady(const QString& link) {
  desktop().copyText(link);
  // Only a web address goes to the browser; anything else is only copied.
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
    desktop().openLink(url);
  console(QStringLiteral("分享链接已生成 ") + link);
}
