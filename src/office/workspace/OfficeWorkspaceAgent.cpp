// What the agent gets of the open editors: the block of the shown document that goes with a
// chat turn, and the guarded channel through which it reads and edits that buffer. Both run on
// the main thread between the page's answers, so every step asks again whether the turn, the
// tab, the account and the revision are still the ones it started with.
#include "office/workspace/OfficeWorkspace.h"

#include "core/Guarded.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeAgentContract.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kHeader = QStringLiteral("## 当前打开的 Office 编辑器（含未保存内容）\n");
const QString kGuidance = QStringLiteral(
    "通过 velto_native action=office_editor 操作当前缓冲，path 为上面文件路径。payload 是一个完整 "
    "JSON 对象；旧工具可用唯一 content/tool_input/text/body 承载完整对象。先 get_state(payload={})，"
    "把 target 的 instanceId、documentKey、expectedRevision 复制到后续 payload 顶层。按当前格式 "
    "capabilities 读取和定位，再 preview_edit，确认预览后 apply_edit(previewId)，可 undo_edit。"
    "PPT／表格的 payload.target 是对象／区域，不能套 Word edits。引用仅本轮有效，不沿用历史选区或 "
    "previewId。禁止 file_write/file_edit/dazozerar/shell 绕过当前缓冲；PDF 按本轮 pdfGuidance 与 "
    "capabilities 使用当前会话操作；扫描件不代表已 OCR；保护区／宏／密码不得绕过或交给模型。");
const QString kUnavailable = QStringLiteral(
    "当前文件上下文暂不可用，本轮选区引用已失效。不得按旧磁盘或历史正文覆盖当前编辑，"
    "请重新读取状态。");
const QString kNotHere = QStringLiteral("文件未在此聊天打开或账号已变化");
const QString kRevision = QStringLiteral("expectedRevision");

const QStringList& channelCommands() {
  static const QStringList commands = {
      QStringLiteral("get_state"),    QStringLiteral("read_context"), QStringLiteral("locate"),
      QStringLiteral("preview_edit"), QStringLiteral("apply_edit"),   QStringLiteral("undo_edit")};
  return commands;
}

bool writes(const QString& command) {
  return command == QLatin1String("preview_edit") || command == QLatin1String("apply_edit") ||
         command == QLatin1String("undo_edit");
}

}  // namespace

struct OfficeWorkspace::ContextRun {
  QPointer<OfficeEditor> editor;
  QString sessionId;
  bool documentChatMode = false;
  std::function<bool()> stillValid;
  ContextDone done;
  qint64 rev0 = -1;
  QJsonObject last;       // the page's latest answer
  QJsonObject assembled;  // the context object as it grows

  bool valid() const { return editor && !editor->closed() && stillValid(); }
  void finish(const std::optional<QString>& text) {
    if (!done) return;
    ContextDone once = std::move(done);
    done = nullptr;
    once(text);
  }
};

// --- choosing the editor ----------------------------------------------------------------------

bool OfficeWorkspace::panelTabUnchanged(const std::optional<QString>& activeId,
                                        const QString& sessionId) {
  store_.syncTenant();
  const auto state = store_.states().constFind(PanelOwner::session(sessionId));
  if (state == store_.states().constEnd()) return !activeId.has_value();
  return state->activeId == activeId;
}

OfficeEditor* OfficeWorkspace::editorInActiveTab(const QString& sessionId,
                                                 std::optional<QString>& activeId) {
  store_.syncTenant();
  const PanelOwner owner = PanelOwner::session(sessionId);
  const SidePanelState state = store_.states().value(owner);
  const SidePanelTab* active = state.activeTab();
  if (!active || !state.visible) return nullptr;
  activeId = state.activeId;
  for (const Entry& entry : std::as_const(entries_))
    if (entry.editor && !entry.editor->closed() && entry.editor->isCurrentAccount() &&
        entry.place.owner == owner && entry.place.tabId == active->id)
      return entry.editor;
  return nullptr;
}

void OfficeWorkspace::agentContextForChat(const QString& sessionId, ContextDone done) {
  agentContextForSend(sessionId, {}, std::move(done));
}

void OfficeWorkspace::agentContextForSend(const QString& sessionId,
                                          std::function<bool()> isCurrent, ContextDone done) {
  std::optional<QString> activeId;
  OfficeEditor* editor = editorInActiveTab(sessionId, activeId);
  if (!editor) return done(std::nullopt);
  const QPointer<OfficeWorkspace> self(this);
  buildEditorContext(
      editor, sessionId, false,
      [self, activeId, sessionId, isCurrent = std::move(isCurrent)] {
        return self && (!isCurrent || isCurrent()) && self->panelTabUnchanged(activeId, sessionId);
      },
      std::move(done));
}

bool OfficeWorkspace::fileHasDocumentChat(const QString& sessionId, const QString& path) const {
  if (!neighbours_->isAuthenticated()) return false;
  const QString resolved = OfficeFiles::canonicalPath(path);
  for (const Entry& entry : entries_) {
    if (!entry.editor || entry.editor->closed() || !entry.editor->isCurrentAccount() ||
        entry.editor->path() != resolved)
      continue;
    if (entry.chat && entry.chat->sessionId() == sessionId) return true;
  }
  return false;
}

// --- the builder ------------------------------------------------------------------------------

void OfficeWorkspace::buildEditorContext(OfficeEditor* editor, const QString& sessionId,
                                         bool documentChatMode, std::function<bool()> stillValid,
                                         ContextDone done) {
  auto run = std::make_shared<ContextRun>();
  run->editor = editor;
  run->sessionId = sessionId;
  run->documentChatMode = documentChatMode;
  run->stillValid = std::move(stillValid);
  run->done = std::move(done);
  contextStep(run, 0);
}

// The read could not be finished: while the turn still wants it, the agent hears that the
// buffer is unavailable and the references it would have quoted are gone.
void OfficeWorkspace::endUnavailable(std::shared_ptr<ContextRun> run) {
  if (!run->valid()) return run->finish(std::nullopt);
  run->editor->clearReferences();
  run->finish(kUnavailable);
}

void OfficeWorkspace::contextStep(std::shared_ptr<ContextRun> run, int step) {
  if (!run->editor || run->editor->closed()) return run->finish(std::nullopt);
  OfficeEditor& editor = *run->editor;
  const QPointer<OfficeWorkspace> self(this);
  const auto next = [self, run](int following) {
    return [self, run, following](OfficeOutcome<QJsonObject> reply) {
      if (!self) return run->finish(std::nullopt);  // answers its caller when the workspace is gone
      if (!reply.isOk()) return self->endUnavailable(run);
      run->last = reply.value();
      self->contextStep(run, following);
    };
  };
  const auto reply = [run] { return run->last; };
  const QString kind = officeEditorKind(editor.path()).value_or(QString());
  switch (step) {
    case 0:
      return editor.request(QStringLiteral("get_state"), {}, next(1));
    case 1: {
      run->rev0 = jsonInteger(reply().value(QStringLiteral("revision"))).value_or(-1);
      if (!run->valid()) return run->finish(std::nullopt);
      return editor.request(QStringLiteral("read_context"),
                            {{kRevision, run->rev0}, {QStringLiteral("count"), 100}}, next(2));
    }
    case 2: {
      run->assembled.insert(QStringLiteral("context"), reply());
      const QJsonObject context = run->assembled.value(QStringLiteral("context")).toObject();
      const QJsonArray sheets = context.value(QStringLiteral("sheets")).toArray();
      const QJsonValue first = sheets.isEmpty() ? QJsonValue() : sheets.first();
      const bool sheetsUsable = !sheets.isEmpty() && std::all_of(sheets.begin(), sheets.end(),
                                                                 [](const QJsonValue& sheet) {
                                                                   return sheet.isObject();
                                                                 });
      if (run->documentChatMode && (kind == QLatin1String("xlsx") || kind == QLatin1String("csv")) &&
          sheetsUsable && first.toObject().value(QStringLiteral("id")).isString()) {
        const QJsonObject target{{QStringLiteral("kind"), QStringLiteral("sheet")},
                                 {QStringLiteral("sheetId"), first.toObject().value(QStringLiteral("id"))}};
        return editor.request(
            QStringLiteral("read_context"),
            {{kRevision, run->rev0},
             {QStringLiteral("query"), QStringLiteral("cells")},
             {QStringLiteral("target"), target},
             {QStringLiteral("count"), 20}},
            [self, run](OfficeOutcome<QJsonObject> cells) {
              // Answers its caller when the workspace is gone.
              if (!self) return run->finish(std::nullopt);
              QJsonObject context = run->assembled.value(QStringLiteral("context")).toObject();
              context.insert(
                  QStringLiteral("documentPreview"),
                  cells.isOk()
                      ? cells.value()
                      : QJsonObject{{QStringLiteral("available"), false},
                                    {QStringLiteral("note"),
                                     QStringLiteral("请按工作表和区域通过 read_context 读取所需单元格")}});
              run->assembled.insert(QStringLiteral("context"), context);
              self->contextStep(run, 3);
            });
      }
      return contextStep(run, 3);
    }
    case 3: {
      if (!run->valid()) return run->finish(std::nullopt);
      QJsonObject context = run->assembled.value(QStringLiteral("context")).toObject();
      context.remove(QStringLiteral("selection"));
      run->assembled.insert(QStringLiteral("context"), context);
      if (!editor.isCurrentAccount() || !editor.instance() || !editor.documentKey())
        return endUnavailable(run);
      const QJsonArray references =
          editor.drainReferences(*editor.instance(), *editor.documentKey(), run->rev0);
      run->assembled.insert(QStringLiteral("path"), editor.path());
      run->assembled.insert(QStringLiteral("target"),
                            QJsonObject{{QStringLiteral("instanceId"), *editor.instance()},
                                        {QStringLiteral("documentKey"), *editor.documentKey()},
                                        {kRevision, run->rev0}});
      run->assembled.insert(QStringLiteral("references"), references);
      return editor.syncReferences(
          guarded(this, [this, run](const OfficeOutcome<OfficeDone>&) { contextStep(run, 4); }));
    }
    case 4:
      return editor.request(
          QStringLiteral("read_context"),
          {{kRevision, run->rev0}, {QStringLiteral("query"), QStringLiteral("capabilities")}},
          [self, run, kind](OfficeOutcome<QJsonObject> capabilities) {
            // Answers its caller when the workspace is gone.
            if (!self) return run->finish(std::nullopt);
            if (kind == QLatin1String("pdf")) {
              std::optional<QJsonObject> declared;
              if (capabilities.isOk()) declared = capabilities.value();
              if (declared) run->assembled.insert(QStringLiteral("capabilities"), *declared);
              run->assembled.insert(QStringLiteral("pdfGuidance"),
                                    OfficeAgentContract::officePDFGuidance(declared));
            } else {
              if (!capabilities.isOk()) return self->endUnavailable(run);
              run->assembled.insert(QStringLiteral("capabilities"), capabilities.value());
            }
            self->contextStep(run, 5);
          });
    case 5: {
      const bool stillHere = placeOf(&editor).has_value() &&
                             (placeOf(&editor)->owner == PanelOwner::session(run->sessionId) ||
                              fileHasDocumentChat(run->sessionId, editor.path()));
      if (!run->valid() || !editor.isCurrentAccount() || !stillHere) return endUnavailable(run);
      return editor.request(QStringLiteral("get_state"), {}, next(6));
    }
    case 6: {
      const std::optional<qint64> revision = jsonInteger(reply().value(QStringLiteral("revision")));
      if (!revision || *revision != run->rev0) return endUnavailable(run);
      const QByteArray json = QJsonDocument(run->assembled).toJson(QJsonDocument::Compact);
      return run->finish(kHeader + QString::fromUtf8(json) + u'\n' + kGuidance);
    }
    default:
      return run->finish(std::nullopt);
  }
}

// --- the channel ------------------------------------------------------------------------------

void OfficeWorkspace::runAgentEditorAction(const QString& path, const QString& command,
                                           const QJsonObject& payload, const QString& sessionId,
                                           AgentReply done) {
  const OfficeOutcome<QString> normalized = normalizedOfficePath(path);
  if (!normalized.isOk()) return done(normalized.error());
  if (!channelCommands().contains(command))
    return done(OfficeError{QStringLiteral("此通道不提供磁盘写入、关闭或任意脚本执行")});
  if (sessionId.isEmpty()) return done(OfficeError{kNotHere});
  OfficeEditor* editor = nullptr;
  for (const Entry& entry : std::as_const(entries_)) {
    if (!entry.editor || entry.editor->closed() || !entry.editor->isCurrentAccount() ||
        entry.editor->path() != normalized.value())
      continue;
    if (entry.place.owner == PanelOwner::session(sessionId) ||
        fileHasDocumentChat(sessionId, entry.editor->path())) {
      editor = entry.editor;
      break;
    }
  }
  if (!editor) return done(OfficeError{kNotHere});
  if (command != QLatin1String("get_state") &&
      !OfficeEditor::matchesTarget(payload, editor->instance(), editor->documentKey()))
    return done(QJsonObject{
        {QStringLiteral("ok"), false},
        {QStringLiteral("code"), QStringLiteral("office_target_mismatch")},
        {QStringLiteral("executed"), false},
        {QStringLiteral("error"),
         QStringLiteral("实例、文件或修订无效；重读 get_state，不要重放旧写操作")},
        {QStringLiteral("recovery"),
         QJsonObject{{QStringLiteral("action"), QStringLiteral("office_editor")},
                     {QStringLiteral("path"), normalized.value()},
                     {QStringLiteral("command"), QStringLiteral("get_state")},
                     {QStringLiteral("payload"), QJsonObject{}}}}});
  if (editor->readOnly() && writes(command))
    return done(OfficeError{QStringLiteral("当前文件为只读")});
  QJsonObject forwarded = payload;
  forwarded.remove(QStringLiteral("instanceId"));
  forwarded.remove(QStringLiteral("documentKey"));
  const QPointer<OfficeEditor> target(editor);
  editor->request(command, forwarded,
                  [target, command, done = std::move(done)](OfficeOutcome<QJsonObject> reply) {
                    if (!reply.isOk() || command != QLatin1String("get_state"))
                      return done(std::move(reply));
                    QJsonObject state = reply.value();
                    const QJsonValue revision = state.value(QStringLiteral("revision"));
                    state.insert(
                        QStringLiteral("target"),
                        QJsonObject{
                            {QStringLiteral("instanceId"),
                             target ? target->instance().value_or(QString()) : QString()},
                            {QStringLiteral("documentKey"),
                             target ? target->documentKey().value_or(QString()) : QString()},
                            {kRevision, revision.isUndefined() || revision.isNull() ? QJsonValue(0)
                                                                            : revision}});
                    state.insert(QStringLiteral("toolContract"),
                                 OfficeAgentContract::officeAgentContract());
                    done(std::move(state));
                  });
}
