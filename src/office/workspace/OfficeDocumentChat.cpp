#include "office/workspace/OfficeDocumentChat.h"

#include "core/Guarded.h"
#include "office/OfficeAccountStore.h"
#include "office/OfficeFiles.h"
#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeWorkspace.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/EmbeddedWebHost.h"

#include <QJsonArray>
#include <QUrl>

namespace {

const QString kChanged = QStringLiteral("文档或账号已变化，请重新打开文档对话");
const QString kGone = QStringLiteral("文档对话已关闭");
const QString kFileChanged = QStringLiteral("文件或会话已变化");

}  // namespace

OfficeDocumentChat::OfficeDocumentChat(OfficeWorkspace& workspace, OfficeEditor* editor,
                                       EmbeddedWebHost* host, QObject* parent)
    : QObject(parent), workspace_(workspace), editor_(editor), host_(host) {
  if (editor_)
    sessionId_ = officeDocumentChatSession(
        editor_->path(), officeScopedDefaults(workspace_.settings(), workspace_.config()));
  if (!host_) return;
  // The handlers hold the chat weakly: a page that outlives it is told the chat closed.
  const QPointer<OfficeDocumentChat> self(this);
  host_->setDocumentChatContext([self](const QString& sessionId, const QString& action,
                                       EmbeddedWebHost::DocumentChatAnswer done) {
    if (!self) return done(std::nullopt, kGone);
    self->turnContext(sessionId, action, [done](OfficeOutcome<QJsonObject> answer) {
      if (answer.isOk()) return done(answer.value(), QString());
      done(std::nullopt, answer.error().message);
    });
  });
  host_->setDocumentChatFileOpen([self](const QString& sessionId,
                                        const AssetFilePreviewRequest& request,
                                        std::function<void(const QString&)> done) {
    if (!self) return done(kGone);
    self->openAttachment(sessionId, request, std::move(done));
  });
  if (sessionId_)
    host_->open(QStringLiteral("/chat?sessionId=") +
                    QString::fromUtf8(QUrl::toPercentEncoding(*sessionId_)),
                false);
}

OfficeDocumentChat::~OfficeDocumentChat() {
  dispose();
}

EmbeddedWebHost* OfficeDocumentChat::host() const {
  return host_;
}

OfficeEditor* OfficeDocumentChat::editor() const {
  return editor_;
}

void OfficeDocumentChat::setVisible(bool visible) {
  if (disposed_ || visible_ == visible) return;
  visible_ = visible;
  if (editor_) editor_->sendHostState();
  Q_EMIT changed();
}

bool OfficeDocumentChat::current(int generation) const {
  return !switching_ && !disposed_ && editor_ && !editor_->closed() &&
         editor_->isCurrentAccount() && generation_ == generation;
}

void OfficeDocumentChat::bind(const QString& sessionId) {
  sessionId_ = sessionId;
  const OfficeScope scoped = officeScopedDefaults(workspace_.settings(), workspace_.config());
  OfficeRecentFiles::rememberFileTask(scoped, editor_->path(), sessionId);
  setOfficeDocumentChatSession(editor_->path(), sessionId, scoped);
  Q_EMIT changed();
}

void OfficeDocumentChat::turnContext(const QString& sessionId, const QString& action,
                                     std::function<void(OfficeOutcome<QJsonObject>)> done) {
  const int generation = generation_;
  if (!current(generation)) return done(OfficeError{kChanged});
  const bool turn = action == QLatin1String("turn");
  if (!turn && action != QLatin1String("context"))
    return done(OfficeError{QStringLiteral("文档对话不提供此主窗口操作")});
  if (!sessionId.isEmpty()) {
    if (retired_.contains(sessionId))
      return done(OfficeError{QStringLiteral("此会话已切换，请在当前文档对话中重新发送")});
    if (turn && sessionId_ && *sessionId_ != sessionId)
      return done(OfficeError{QStringLiteral("文档对话已切换，请重新选择当前会话")});
    if (!turn || !sessionId_) bind(sessionId);
  }
  QJsonObject answer{
      {QStringLiteral("headers"),
       QJsonObject{{QStringLiteral("X-Client-OS"), QStringLiteral("macos")},
                   {QStringLiteral("X-Client-Platform"), QStringLiteral("mac")}}},
      {QStringLiteral("client_caps"), workspace_.neighbours()->clientCapabilities(sessionId)},
  };
  if (!turn) return done(answer);
  if (sessionId.isEmpty()) return done(OfficeError{QStringLiteral("请先建立文档对话")});
  const QPointer<OfficeDocumentChat> self(this);
  workspace_.buildEditorContext(
      editor_, sessionId, true,
      [self, generation, sessionId] {
        return self && !self->disposed_ && self->generation_ == generation &&
               self->sessionId_ == sessionId;
      },
      [self, generation, sessionId, answer, done](const std::optional<QString>& text) mutable {
        if (!self) return done(OfficeError{kGone});  // answers its caller when the chat is gone
        if (!text) return done(OfficeError{QStringLiteral("当前文档尚未就绪")});
        if (!self->current(generation)) return done(OfficeError{kChanged});
        if (self->sessionId_ != sessionId)
          return done(OfficeError{QStringLiteral("文档对话已切换")});
        answer.insert(QStringLiteral("extra_context"), *text);
        done(answer);
      });
}

bool OfficeDocumentChat::attachmentAllowed(int generation, const QString& sessionId) const {
  return !disposed_ && !switching_ && editor_ && !editor_->closed() &&
         editor_->isCurrentAccount() && generation_ == generation && sessionId_ == sessionId &&
         !retired_.contains(sessionId) && workspace_.documentChatVisible(editor_);
}

void OfficeDocumentChat::openAttachment(const QString& sessionId,
                                        const AssetFilePreviewRequest& request,
                                        std::function<void(const QString& error)> done) {
  const int generation = generation_;
  if (!attachmentAllowed(generation, sessionId)) return done(kFileChanged);
  const QUrl url(request.url, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    return done(QStringLiteral("附件地址无效"));
  const QPointer<OfficeDocumentChat> self(this);
  workspace_.neighbours()->fetchAttachment(
      url, request.name, request.refId, officeAccountScope(workspace_.config()),
      OfficeFiles::sizeLimit,
      [self, generation, sessionId, done](const std::optional<QString>& path,
                                          const QString& error) {
        if (!path) return done(error);
        // Answers its caller when the chat is gone.
        if (!self || !self->attachmentAllowed(generation, sessionId)) return done(kFileChanged);
        self->workspace_.bringToFront(*path, self->editor_,
                                      [done](OfficeOutcome<OfficeDone> opened) {
                                        done(opened.isOk() ? QString() : opened.error().message);
                                      });
      });
}

void OfficeDocumentChat::startNewChat() {
  if (switching_ || disposed_) return;
  switching_ = true;
  ++generation_;
  Q_EMIT changed();
  const auto settle = [this](const std::optional<QString>& error) {
    if (!error && !disposed_ && editor_ && !editor_->closed() && editor_->isCurrentAccount()) {
      if (sessionId_) retired_.insert(*sessionId_);
      sessionId_.reset();
      editor_->clearReferences();
      failure_.reset();
      setOfficeDocumentChatSession(
          editor_->path(), std::nullopt,
          officeScopedDefaults(workspace_.settings(), workspace_.config()));
    } else if (error) {
      failure_ = *error;
    }
    switching_ = false;
    Q_EMIT changed();
  };
  if (!host_) return settle(QStringLiteral("文档对话尚未就绪"));
  host_->startNewDocumentChat(guarded(this, settle));
}

void OfficeDocumentChat::dispose() {
  if (disposed_) return;
  disposed_ = true;
  ++generation_;
  visible_ = false;
  if (host_) {
    host_->setDocumentChatFileOpen(nullptr);
    host_->closeDocumentChat();
  }
  Q_EMIT changed();
}
