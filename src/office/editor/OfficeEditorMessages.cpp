// What the page's messages do to the editor, and opening the document after a page instance
// announces itself. Every step after an await re-checks instance, account and `closed`.
#include "office/editor/OfficeEditor.h"

#include "core/Background.h"
#include "core/Guarded.h"
#include "office/OfficeFileIO.h"
#include "web/WebDialogs.h"
#include "web/host/WebView.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

const QString kTypeKey = QStringLiteral("type");
const QString kPayloadKey = QStringLiteral("payload");

std::optional<QString> text(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<QSet<QString>> strings(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  QSet<QString> out;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) return std::nullopt;
    out.insert(item.toString());
  }
  return out;
}

OfficeError openingChanged() {
  return {QStringLiteral("打开期间账号或页面已变化")};
}

OfficeError diskCheckFailed(const QString& why) {
  return {QStringLiteral("检查磁盘文件失败：") + why};
}

}  // namespace

struct OfficeEditor::Opening {
  QString instance;
  QJsonObject ready;
  bool wasReadOnly = false;
  OfficeSnapshot snapshot;
  QJsonObject payload;
  // The first failure of the settings sent ahead of "open" without awaiting them.
  std::optional<QString> failure;
};

void OfficeEditor::handleMessage(const QJsonObject& body) {
  if (!isCurrentAccount() || closed_) return;
  const std::optional<QString> type = text(body, kTypeKey);
  const std::optional<QString> instanceId = text(body, QStringLiteral("instanceId"));
  if (!type || !instanceId || !body.value(kPayloadKey).isObject()) return;
  const QJsonObject payload = body.value(kPayloadKey).toObject();
  if (*type == QLatin1String("ready")) return handleReady(*instanceId, payload);

  if (instanceId != instance_) return;
  const std::optional<QString> key = text(body, QStringLiteral("documentKey"));
  if (pendingIdentity_ && key == pendingIdentity_->key) {
    const QString previous = path_;
    path_ = pendingIdentity_->path;
    expectedKey_ = pendingIdentity_->key;
    baseline_ = pendingIdentity_->baseline;
    pendingIdentity_.reset();
    references_.clear();
    originalReadOnly_ = false;
    if (previous != path_) workspace_->editorMoved(*this, previous);
    workspace_->recordRecent(path_);
  }
  if (key) {
    if (*key != expectedKey_) return;
    documentKey_ = key;
  } else if (documentKey_) {
    return;
  }
  applyState(body, payload);

  const std::optional<QString> reqId = text(body, QStringLiteral("reqId"));
  if (type->endsWith(QLatin1String(".result")) && reqId) {
    if (payload.value(QStringLiteral("ok")).toBool(false)) {
      resolveRequest(*reqId, payload);
    } else {
      resolveRequest(*reqId, OfficeError{text(payload, QStringLiteral("message"))
                                             .value_or(QStringLiteral("编辑器操作失败"))});
    }
  } else if (*type == QLatin1String("relay_error") || *type == QLatin1String("draft_failed")) {
    setStatus(text(payload, QStringLiteral("message"))
                  .value_or(QStringLiteral("文件传输或草稿保存失败，请及时保存")));
  } else if (*type == QLatin1String("save_requested") || *type == QLatin1String("copy_requested")) {
    const bool copy = *type == QLatin1String("copy_requested");
    postToMain(this, [this, instance = instance_, document = documentKey_, payload, copy] {
      handleSaveRequest(instance, document, payload, copy);
    });
  } else if (*type == QLatin1String("print_requested")) {
    if (const OfficeOutcome<OfficeDone> accepted = acceptPrintRequest(payload); !accepted.isOk())
      setStatus(accepted.error().message);
  } else if (*type == QLatin1String("clipboard_private")) {
    if (const OfficeOutcome<OfficeDone> handled = handlePrivateClipboard(payload); !handled.isOk())
      setStatus(handled.error().message);
  } else if (*type == QLatin1String("reference_requested")) {
    if (commands_.contains(QStringLiteral("set_references"))) handleReferenceRequest(payload);
  } else if (*type == QLatin1String("fullscreen_requested") ||
             *type == QLatin1String("independent_window_requested") ||
             *type == QLatin1String("document_chat_requested")) {
    // On a turn of its own: the answer may move this page into another window.
    postToMain(this, [this, kind = *type] {
      if (closed()) return;
      if (kind == QLatin1String("fullscreen_requested"))
        workspace_->pageAskedZoom(*this);
      else if (kind == QLatin1String("independent_window_requested"))
        workspace_->pageAskedOwnWindow(*this);
      else
        workspace_->pageAskedDocumentChat(*this);
    });
  }
  armAutoSave(payload);
  publish();
}

void OfficeEditor::applyState(const QJsonObject& envelope, const QJsonObject& payload) {
  const std::optional<qint64> revision = jsonInteger(payload.value(QStringLiteral("revision")));
  if (revision && *revision != revision_) {
    // An edit drops every earlier quote; the page's chips follow on a turn of their own.
    if (references_.keepOnly(envelope.value(QStringLiteral("instanceId")).toString(),
                             expectedKey_, *revision)) {
      postToMain(this, [this] { trySyncReferences(); });
    }
    revision_ = *revision;
  }
  if (payload.value(QStringLiteral("dirty")).isBool())
    dirty_ = payload.value(QStringLiteral("dirty")).toBool();
  if (payload.value(QStringLiteral("loaded")).isBool())
    loaded_ = payload.value(QStringLiteral("loaded")).toBool();
  if (loaded_) reloadedSinceUp_ = false;
  const QJsonValue ui = payload.value(QStringLiteral("ui"));
  if (ui.isObject() && ui.toObject().value(QStringLiteral("mode")).isString())
    readOnly_ = ui.toObject().value(QStringLiteral("mode")).toString() == QLatin1String("view");
  if (const std::optional<QString> name = text(payload, QStringLiteral("name")))
    title_ = *name + (dirty_ ? QStringLiteral(" *") : QString());
}

void OfficeEditor::handleReferenceRequest(const QJsonObject& payload) {
  const auto reported = guarded(this, [this](const OfficeOutcome<OfficeDone>& outcome) {
    if (!outcome.isOk()) setStatus(outcome.error().message);
  });
  const QJsonValue target = payload.value(QStringLiteral("target"));
  // The revision beside the target, or (as the shipped page sends it) inside it.
  const QString revisionKey = QStringLiteral("expectedRevision");
  const QJsonValue expected = payload.contains(revisionKey) ? payload.value(revisionKey)
                                                            : target.toObject().value(revisionKey);
  if (!target.isObject() || jsonInteger(expected) != revision_)
    return setStatus(QStringLiteral("引用选区已变化"));
  const QString action = payload.value(QStringLiteral("action")).toString();
  if (action == QLatin1String("add"))
    return addSelectionReference(target.toObject(),
                                 guarded(this, [this, reported](OfficeOutcome<OfficeDone> done) {
                                   if (done.isOk()) workspace_->referenceCaptured(*this);
                                   reported(done);
                                 }));
  const std::optional<QString> sheet = text(target.toObject(), QStringLiteral("sheetId"));
  const std::optional<QString> range = text(target.toObject(), QStringLiteral("range"));
  if (action != QLatin1String("remove") || !sheet || !range)
    return setStatus(QStringLiteral("引用操作无效"));
  const OfficeOutcome<OfficeDone> removed = references_.removeIntersecting(*sheet, *range);
  if (!removed.isOk()) return setStatus(removed.error().message);
  publish();
  syncReferences(reported);
}

OfficeOutcome<OfficeDone> OfficeEditor::acceptPrintRequest(const QJsonObject& payload) {
  const OfficeError invalid{QStringLiteral("打印请求或来源无效")};
  const std::optional<QString> requestId = text(payload, QStringLiteral("requestId"));
  const std::optional<QString> html = text(payload, QStringLiteral("html"));
  const std::optional<QString> baseText = text(payload, QStringLiteral("baseUrl"));
  if (!requestId || QUuid::fromString(*requestId).isNull() || printJobs_.count(*requestId) > 0)
    return invalid;
  if (!html || html->toUtf8().size() > OfficeFiles::sizeLimit) return invalid;
  const QUrl baseUrl(baseText.value_or(QString()), QUrl::StrictMode);
  if (!baseText || !baseUrl.isValid() || baseUrl.scheme() != base_.scheme() ||
      baseUrl.host() != base_.host() || baseUrl.port() != base_.port())
    return invalid;
  auto* job =
      new OfficePrintJob(printer_, clock_,
                         guarded(this,
                                 [this, id = *requestId, instance = instance_,
                                  document = documentKey_](bool ok, const QString& message) {
                                   printFinished(id, instance, document, ok, message);
                                 }),
                         this);
  printJobs_.emplace(*requestId, job);
  job->start(*html, baseUrl);
  return OfficeDone{};
}

void OfficeEditor::printFinished(const QString& requestId, const std::optional<QString>& instance,
                                 const std::optional<QString>& documentKey, bool ok,
                                 const QString& message) {
  if (auto found = printJobs_.find(requestId); found != printJobs_.end()) {
    if (found->second) found->second->deleteLater();
    printJobs_.erase(found);
  }
  if (instance != instance_ || documentKey != documentKey_ || !isCurrentAccount()) return;
  send(QStringLiteral("print_finished"), {{QStringLiteral("requestId"), requestId},
                                          {QStringLiteral("ok"), ok},
                                          {QStringLiteral("message"), message}});
}

void OfficeEditor::armAutoSave(const QJsonObject& payload) {
  const std::optional<qint64> revision = jsonInteger(payload.value(QStringLiteral("revision")));
  if (kind_ != QLatin1String("markdown") || !revision) return;
  if (dirty_ && autoSaveRevision_ != revision) {
    if (autoSave_) autoSave_();
    autoSave_ = clock_->after(5s, this, guarded(this, [this] { runAutoSave(); }));
  } else if (!dirty_ && autoSave_) {
    autoSave_();
    autoSave_ = nullptr;
  }
  autoSaveRevision_ = revision;
}

void OfficeEditor::runAutoSave() {
  autoSave_ = nullptr;
  if (closed_ || readOnly_ || conflict_ || originalReadOnly_) return;
  save(false, guarded(this, [this](OfficeOutcome<OfficeDone> saved) {
         if (!saved.isOk()) setStatus(QStringLiteral("自动保存未完成：") + saved.error().message);
       }));
}

void OfficeEditor::handleReady(const QString& instanceId, const QJsonObject& payload) {
  processCrashed_ = false;
  if (instanceId.isEmpty() || instanceId == instance_ || retired_.contains(instanceId)) return;
  const std::optional<QSet<QString>> formats = strings(payload.value(QStringLiteral("formats")));
  const std::optional<QSet<QString>> declared = strings(payload.value(QStringLiteral("commands")));
  if (!formats || !formats->contains(kind_) || !declared ||
      payload.value(QStringLiteral("saveConfirmation")) != QJsonValue(true)) {
    setStatus(QStringLiteral("网页尚未支持当前文件格式或写盘确认，请更新云文档"));
    return;
  }
  if (instance_) retired_.insert(*instance_);
  // A conversion for the earlier page would only be dropped when it ends: it stops now.
  cancelConversion();
  failPendingRequests();
  references_.clear();
  instance_ = instanceId;
  documentKey_.reset();
  commands_ = *declared;
  privateClipboardSupported_ =
      jsonInteger(payload.value(QStringLiteral("privateClipboardVersion"))) == 1;
  navigating_ = false;
  loaded_ = false;
  publish();
  openStep(std::make_shared<Opening>(Opening{instanceId, payload, readOnly_, {}, {}}), 0);
}

bool OfficeEditor::openingCurrent(const Opening& opening) const {
  return instance_ == opening.instance && isCurrentAccount();
}

// The opening sequence, one step a call: theme, copy export, the file read and its payload
// (converted first for .doc and .xls), read-only, "open", draft recovery, view mode, and the
// end. The settings before "open" are sent without awaiting their answers: the page takes
// commands in order and answers settings at once, so waiting for each only added a round trip
// through the page's bridge; a failed one still ends the opening in `status` when "open"
// answers. A cancelled conversion ends it silently.
void OfficeEditor::openStep(std::shared_ptr<Opening> opening, int step) {
  const auto next = [this, opening](int to) {
    return guarded(this, [this, opening, to](const auto& outcome) {
      if (!outcome.isOk()) return setStatus(outcome.error().message);
      openStep(opening, to);
    });
  };
  const auto ahead = [this, opening](const QJsonObject& settings) {
    request(QStringLiteral("configure"), settings, [opening](OfficeOutcome<QJsonObject> done) {
      if (!done.isOk() && !opening->failure) opening->failure = done.error().message;
    });
  };
  switch (step) {
    case 0:
      ahead({{QStringLiteral("theme"),
              workspace_->isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light")}});
      if (jsonInteger(opening->ready.value(QStringLiteral("copyExportVersion"))) == 1)
        ahead({{QStringLiteral("copyExportVersion"), 1}});
      [[fallthrough]];
    case 1:
    case 2:
      return io_.read(
          path_, guarded(this, [this, opening](OfficeOutcome<OfficeSnapshot> read) {
            if (!read.isOk()) return setStatus(read.error().message);
            if (!openingCurrent(*opening)) return setStatus(openingChanged().message);
            opening->snapshot = read.value();
            baseline_ = opening->snapshot.baseline;
            originalReadOnly_ = !opening->snapshot.writable;
            conflict_ = false;
            makeOpenPayload(
                opening->snapshot,
                guarded(this, [this, opening](std::optional<OfficeOutcome<QJsonObject>> payload) {
                  if (!payload) return;
                  if (!payload->isOk()) return setStatus(payload->error().message);
                  if (!openingCurrent(*opening)) return setStatus(openingChanged().message);
                  opening->payload = payload->value();
                  openStep(opening, 3);
                }));
          }));
    case 3:
      ahead({{QStringLiteral("readOnly"), opening->wasReadOnly || originalReadOnly_}});
      [[fallthrough]];
    case 4:
      if (!openingCurrent(*opening) || closed_) return setStatus(openingChanged().message);
      return request(QStringLiteral("open"), opening->payload,
                     guarded(this, [this, opening](OfficeOutcome<QJsonObject> opened) {
                       if (opening->failure) return setStatus(*opening->failure);
                       if (!opened.isOk()) return setStatus(opened.error().message);
                       const QJsonValue recovery = opened.value().value(QStringLiteral("recovery"));
                       if (!recovery.isObject()) return openStep(opening, 5);
                       askRecovery(opening, recovery.toObject());
                     }));
    case 5:
      if (opening->wasReadOnly || originalReadOnly_) return setMode(true, next(6));
      return openStep(opening, 6);
    case 6:
      if (privateClipboardSupported_ &&
          (kind_ == QLatin1String("xlsx") || kind_ == QLatin1String("csv"))) {
        if (const auto sent = send(QStringLiteral("clipboard_private.ready"),
                                   {{QStringLiteral("version"), 1}});
            !sent.isOk())
          return setStatus(sent.error().message);
      }
      [[fallthrough]];
    default:
      sendHostState();
      setStatus(QString());
      workspace_->recordRecent(path_);
  }
}

void OfficeEditor::askRecovery(std::shared_ptr<Opening> opening, const QJsonObject& recovery) {
  const bool silent = recovery.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("history")) &&
                      recovery.value(QStringLiteral("baselineMatches")) == QJsonValue(true);
  const bool restore =
      silent ||
      dialogs_.ask(web_, QStringLiteral("恢复文件"),
                   QStringLiteral("发现恢复草稿或操作历史。若磁盘原件已变化，恢复后请另存为。"),
                   {QStringLiteral("恢复"), QStringLiteral("丢弃")}) == 0;
  request(restore ? QStringLiteral("recover_draft") : QStringLiteral("discard_draft"), {},
          guarded(this, [this, opening, restore](OfficeOutcome<QJsonObject> answered) {
            if (!answered.isOk()) return setStatus(answered.error().message);
            const QJsonValue identity = answered.value().value(QStringLiteral("identity"));
            const QJsonValue baseline = identity.toObject().value(QStringLiteral("baseline"));
            if (restore && baseline.isString()) {
              baseline_ = baseline.toString();
              conflict_ = baseline.toString() != opening->snapshot.baseline;
            }
            openStep(opening, 5);
          }));
}

void OfficeEditor::applyTheme(Done done) {
  request(QStringLiteral("configure"),
          {{QStringLiteral("theme"),
            workspace_->isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light")}},
          [done = std::move(done)](OfficeOutcome<QJsonObject> configured) {
            if (!configured.isOk()) return done(configured.error());
            done(OfficeDone{});
          });
}

void OfficeEditor::setMode(bool view, Done done) {
  auto switchTo = guarded(this, [this, view, done](auto&&...) mutable {
    request(
        QStringLiteral("set_mode"),
        {{QStringLiteral("mode"), view ? QStringLiteral("view") : QStringLiteral("edit")}},
        guarded(this, [this, view, done = std::move(done)](OfficeOutcome<QJsonObject> switched) {
          if (!switched.isOk()) return done(switched.error());
          const QJsonValue mode =
              switched.value().value(QStringLiteral("ui")).toObject().value(QStringLiteral("mode"));
          readOnly_ = mode == QJsonValue(QStringLiteral("view"));
          publish();
          if (!view && readOnly_)
            return done(OfficeError{QStringLiteral("当前编辑器策略不允许切换到编辑模式")});
          done(OfficeDone{});
        }));
  });
  if (view) return switchTo();
  io_.read(path_, guarded(this, [this, done, switchTo](OfficeOutcome<OfficeSnapshot> read) mutable {
             if (!read.isOk()) return done(read.error());
             if (!read.value().writable)
               return done(OfficeError{QStringLiteral("原件不可写，请解除占用或另存为")});
             request(QStringLiteral("configure"), {{QStringLiteral("readOnly"), false}},
                     guarded(this, [done, switchTo](OfficeOutcome<QJsonObject> configured) mutable {
                       if (!configured.isOk()) return done(configured.error());
                       switchTo();
                     }));
           }));
}

// ---- the periodic check of the file on disk --------------------------------------------------

// What stood at the editor's path is no longer the regular file it opened (a link or a special
// file was put there): the page lets the document go (unsaved typing stays its draft) and starts
// afresh, and its opening, refused by the same read, leaves the page empty, saying why.
void OfficeEditor::closeContent(const QString& why) {
  request(QStringLiteral("request_close"), {{QStringLiteral("discard"), false}},
          guarded(
              this, [](const OfficeEditor& editor) { return !editor.closed(); },
              [this, why](const OfficeOutcome<QJsonObject>&) {
                loaded_ = false;
                setStatus(why);
                reloadEditorPage();
              }));
}

void OfficeEditor::checkDiskChanges(bool force, std::function<void()> done) {
  const QPointer<OfficeEditor> self(this);
  // A walk over the open editors waits for `done`: it comes even once the editor is gone.
  const auto finish = [self, done](const std::optional<QString>& status = {}) {
    if (self) {  // answers its caller when the editor is gone
      self->checking_ = false;
      if (status) self->setStatus(*status);
    }
    if (done) done();
  };
  if (!loaded_ || saving_ || closed_ || checking_ || !isCurrentAccount()) {
    if (done) postToMain(this, done);
    return;
  }
  checking_ = true;
  struct Check {
    std::optional<QString> instance, documentKey;
    QString path, stamp;
    OfficeSnapshot snapshot;
  };
  auto check = std::make_shared<Check>(Check{instance_, documentKey_, path_, {}, {}});
  const auto unchanged = [self, check] {
    return self && self->instance_ == check->instance && self->documentKey_ == check->documentKey &&
           self->path_ == check->path && !self->saving_ && !self->closed_ &&
           self->isCurrentAccount();
  };
  io_.run(
      [path = check->path]() -> OfficeOutcome<QString> {
        const QFileInfo file(path);
        if (!file.exists()) return OfficeError{QStringLiteral("文件不存在")};
        return file.lastModified().toString(Qt::ISODateWithMs) + u':' +
               QString::number(file.size());
      },
      [self, check, force, finish, unchanged](OfficeOutcome<QString> stamp) {
        if (!self) return finish();  // answers its caller when the editor is gone
        if (!stamp.isOk()) return finish(diskCheckFailed(stamp.error().message).message);
        check->stamp = stamp.value();
        const bool skipStamp = force || self->kind_ == QLatin1String("pdf") ||
                               (self->conflict_ && !self->dirty_);
        if (!skipStamp && self->diskStamp_ == check->stamp) return finish();
        self->io_.read(check->path, [self, check, finish, unchanged](
                                        OfficeOutcome<OfficeSnapshot> read) {
          if (!self) return finish();  // answers its caller when the editor is gone
          if (!read.isOk() && OfficeFiles::isNotInPlace(read.error()) && unchanged()) {
            finish();
            return self->closeContent(read.error().message);
          }
          if (!read.isOk()) return finish(diskCheckFailed(read.error().message).message);
          if (!unchanged()) return finish();
          check->snapshot = read.value();
          if (self->baseline_ == check->snapshot.baseline) {
            self->diskStamp_ = check->stamp;
            return finish();
          }
          self->request(QStringLiteral("get_state"), {}, [self, check, finish, unchanged](
                                                             OfficeOutcome<QJsonObject> state) {
            if (!self) return finish();  // answers its caller when the editor is gone
            if (!state.isOk()) return finish(diskCheckFailed(state.error().message).message);
            if (!unchanged()) return finish();
            const QJsonObject page = state.value();
            if (page.value(QStringLiteral("busy")).toBool(false) ||
                page.value(QStringLiteral("saving")).toBool(false))
              return finish();
            if (page.value(QStringLiteral("dirty")).toBool(false)) {
              self->diskStamp_ = check->stamp;
              self->conflict_ = true;
              return finish(QStringLiteral("磁盘文件已变化，当前编辑仍保留，请另存为。"));
            }
            self->makeOpenPayload(check->snapshot, [self, check, finish, unchanged](
                                                       std::optional<OfficeOutcome<QJsonObject>>
                                                           payload) {
              if (!self || !payload) return finish();  // answers its caller when the editor is gone
              if (!payload->isOk()) return finish(diskCheckFailed(payload->error().message).message);
              if (!unchanged()) return finish();
              self->request(QStringLiteral("reload"), payload->value(),
                            [self, check, finish, unchanged](OfficeOutcome<QJsonObject> reloaded) {
                              // Answers its caller when the editor is gone.
                              if (!self) return finish();
                              if (!reloaded.isOk())
                                return finish(diskCheckFailed(reloaded.error().message).message);
                              if (!unchanged()) return finish();
                              self->baseline_ = check->snapshot.baseline;
                              self->diskStamp_ = check->stamp;
                              self->conflict_ = false;
                              finish(QString());
                            });
            });
          });
        });
      });
}
