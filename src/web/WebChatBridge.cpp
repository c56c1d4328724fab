#include "web/WebChatBridge.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/OfficeEditorKind.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

const QString kUnavailable = QStringLiteral("客户端会话状态不可用");

QJsonObject failure(const QString& requestId, const QString& error) {
  return {{QStringLiteral("requestId"), requestId},
          {QStringLiteral("ok"), QStringLiteral("false")},
          {QStringLiteral("error"), error}};
}

QJsonObject success(const QString& requestId, const QJsonObject& context) {
  const QByteArray json = QJsonDocument(context).toJson(QJsonDocument::Compact);
  if (json.isEmpty()) return failure(requestId, kUnavailable);
  return {{QStringLiteral("requestId"), requestId},
          {QStringLiteral("ok"), QStringLiteral("true")},
          {QStringLiteral("context"), QString::fromUtf8(json)}};
}

QString joined(const QString& earlier, const QString& text) {
  return earlier.isEmpty() ? text : earlier + QStringLiteral("\n\n") + text;
}

struct FolderContext {
  QString index;
  std::optional<QString> stable;
};

}  // namespace

// One pending voice request; whichever of transcript, error, cancel or timeout comes first
// answers it, the others find it done.
struct WebChatBridge::Voice {
  bool done = false;
  QString requestId;
  Answer answer;
  std::function<void()> restoreTranscripts;
  std::function<void()> endErrorWatch;
  OwnerStamp owner;
};

WebChatBridge::WebChatBridge(WebChatEnvironment env, const ConfigManager& config,
                             SettingsStore& settings, QObject* parent)
    : QObject(parent), env_(std::move(env)), config_(config), settings_(settings) {
  if (!env_.neighbours) env_.neighbours = std::make_shared<WebChatNeighbours>();
}

WebChatBridge::~WebChatBridge() {
  if (voice_ && voice_->endErrorWatch) voice_->endErrorWatch();
}

bool WebChatBridge::owns(const OwnerStamp& owner) const {
  return config_.ownsWork(owner);
}

void WebChatBridge::reset() {
  endVoice();
  pendingFolder_.reset();
  boundFolders_.clear();
}

void WebChatBridge::endVoice() {
  if (const std::shared_ptr<Voice> pending = std::exchange(voice_, nullptr))
    finishVoice(pending, std::nullopt, std::nullopt);
}

std::optional<QString> WebChatBridge::boundFolder(const QString& sessionId) {
  const auto bound = boundFolders_.find(sessionId);
  if (bound == boundFolders_.end()) return std::nullopt;
  if (owns(bound->owner)) return bound->path;
  boundFolders_.erase(bound);
  return std::nullopt;
}

void WebChatBridge::handle(const QMap<QString, QString>& payload, Answer answer) {
  Request request{payload.value(QStringLiteral("requestId")),
                  payload.value(QStringLiteral("sessionId")),
                  payload.value(QStringLiteral("action"), QStringLiteral("context")),
                  std::move(answer), config_.ownerStamp()};
  const QString& action = request.action;
  if (action == QLatin1String("voice")) return startVoice(request);
  if (action == QLatin1String("voiceStop")) env_.voice->stop();
  if (action == QLatin1String("voiceCancel")) endVoice();

  std::optional<QString> folder;
  if (action == QLatin1String("native")) {
    settings_.setValue(nativeFallbackKey, true);
  } else if (action == QLatin1String("folder")) {
    const std::optional<QString> chosen = env_.neighbours->folders->chooseFolder();
    // The dialog waits for the user; the account or tenant may have changed meanwhile.
    if (!owns(request.owner)) return;
    if (!chosen)
      return request.answer(failure(request.requestId, QStringLiteral("已取消选择工作目录")));
    folder = chosen;
    pendingFolder_ = HeldFolder{*chosen, request.owner};
  } else if (action == QLatin1String("browser")) {
    if (request.sessionId.isEmpty())
      return request.answer(failure(request.requestId, QStringLiteral("请先创建会话")));
    env_.neighbours->browser->bindBrowser(request.sessionId, QStringLiteral("网页会话"), 1800);
  }
  if (action == QLatin1String("adoptFolder") && !request.sessionId.isEmpty() && pendingFolder_) {
    if (owns(pendingFolder_->owner)) boundFolders_.insert(request.sessionId, *pendingFolder_);
    pendingFolder_.reset();
  }
  WebChatAppState& app = *env_.neighbours->appState;
  if (app.showingExperts() && app.isAuthenticated() &&
      !settings_.value(nativeFallbackKey, false).toBool() && action == QLatin1String("context") &&
      !request.sessionId.isEmpty()) {
    AppLogger::shared().log(env_.logTag, QStringLiteral("网页专家页打开会话 sid=") +
                                             request.sessionId.left(8) +
                                             QStringLiteral("，回聊天格"));
    app.closeProjectsAndExperts();
  }
  if (!request.sessionId.isEmpty())
    folder = env_.neighbours->sessions->adoptSession(request.sessionId,
                                                     boundFolder(request.sessionId), folder);
  answerContext(request, folder);
}

std::optional<QJsonObject> WebChatBridge::headers(const QString& sessionId) const {
  const QUrl base(config_.apiBaseURL(), QUrl::StrictMode);
  if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) return std::nullopt;
  QNetworkRequest request(base);
  request.setRawHeader("X-Client-OS", "macos");
  request.setRawHeader("X-Client-Platform", "mac");
  WebChatEngine& engine = *env_.neighbours->engine;
  if (engine.sessionHasWebView(sessionId)) request.setRawHeader("X-Session-Webview", "1");
  engine.applyBrowserHeaders(request, sessionId);
  QJsonObject headers;
  for (const QByteArray& name : request.rawHeaderList())
    headers.insert(QString::fromUtf8(name), QString::fromUtf8(request.rawHeader(name)));
  return headers;
}

void WebChatBridge::answerContext(const Request& request, const std::optional<QString>& folder) {
  const std::optional<QJsonObject> headerSet = headers(request.sessionId);
  if (!headerSet) return request.answer(failure(request.requestId, kUnavailable));
  QJsonObject context{{QStringLiteral("headers"), *headerSet}};
  const QStringList caps{QStringLiteral("action_card"), QStringLiteral("param_panel"),
                         QStringLiteral("cloud_pc_consent")};
  context.insert(QStringLiteral("client_caps"),
                 env_.neighbours->engine->capabilityReport(caps, request.sessionId));
  if (!folder) return finishContext(request, context);
  context.insert(QStringLiteral("folder_path"), *folder);
  // A large folder takes a while to index; the main thread keeps drawing meanwhile.
  runInBackground(
      BackgroundPool::ui, this,
      [folders = env_.neighbours->folders.share(), path = *folder] {
        FolderContext built;
        built.index = folders->indexText(path);
        if (!path.isEmpty()) built.stable = folders->stableContext(path);
        return built;
      },
      [this, request, context](const FolderContext& built) mutable {
        context.insert(QStringLiteral("extra_context"), built.index);
        if (built.stable) context.insert(QStringLiteral("stable_context"), *built.stable);
        finishContext(request, context);
      });
}

void WebChatBridge::finishContext(const Request& request, QJsonObject context) {
  // The folder's index may come back after a tenant switch or a sign-out.
  if (!owns(request.owner)) return;
  if (request.action != QLatin1String("turn") || request.sessionId.isEmpty())
    return request.answer(success(request.requestId, context));
  WebChatPanelFiles& files = *env_.neighbours->panelFiles;
  const std::optional<QString> owner = files.panelOwnerSession();
  const std::optional<QString> path =
      owner == request.sessionId ? files.visibleFilePath() : std::nullopt;
  if (!path) return request.answer(success(request.requestId, context));
  const QString earlier = context.value(QStringLiteral("extra_context")).toString();
  const auto readOnly = [&] {
    context.insert(
        QStringLiteral("extra_context"),
        joined(earlier, QStringLiteral("## 当前侧栏文件（只读预览）\n文件路径：") + *path +
                            QStringLiteral("\n此预览不包含可编辑缓冲区；不要将历史文件"
                                           "或历史选区当作当前文件。")));
    request.answer(success(request.requestId, context));
  };
  if (!::officeEditorKind(*path)) return readOnly();
  const bool asked = files.editorContext(
      request.sessionId,
      guarded(
          this, [owner = request.owner](const WebChatBridge& bridge) { return bridge.owns(owner); },
          [this, request, context, earlier](const std::optional<QString>& state) mutable {
            const std::optional<QString> current = env_.neighbours->engine->currentSessionId();
            if (current != request.sessionId)
              return request.answer(
                  failure(request.requestId, QStringLiteral("会话已切换，请重新发送")));
            context.insert(
                QStringLiteral("extra_context"),
                joined(earlier,
                       state.value_or(QStringLiteral(
                           "当前文件编辑器尚未就绪，请稍后重读状态，不要用旧磁盘覆盖。"))));
            request.answer(success(request.requestId, context));
          }));
  if (!asked) readOnly();
}

void WebChatBridge::startVoice(const Request& request) {
  endVoice();
  auto voice = std::make_shared<Voice>();
  voice->requestId = request.requestId;
  voice->answer = request.answer;
  voice->owner = request.owner;
  const QPointer<WebChatBridge> self(this);
  voice_ = voice;
  WebChatVoice& microphone = *env_.voice;
  microphone.clearError();
  voice->restoreTranscripts = microphone.takeTranscripts([self, voice](const QString& transcript) {
    // Transcripts may come from the recogniser's thread; the answer goes from the main one.
    postToMain(self,
               [self, voice, transcript] { self->finishVoice(voice, transcript, std::nullopt); });
  });
  voice->endErrorWatch = microphone.watchErrors([self, voice](const QString& error) {
    postToMain(self, [self, voice, error] { self->finishVoice(voice, std::nullopt, error); });
  });
  if (microphone.isIdle()) microphone.start();
  QTimer::singleShot(env_.voiceTimeoutMs, this, [this, voice] {
    finishVoice(voice, std::nullopt, QStringLiteral("语音识别超时，请重试"));
  });
}

void WebChatBridge::finishVoice(const std::shared_ptr<Voice>& voice,
                                const std::optional<QString>& transcript,
                                const std::optional<QString>& error) {
  if (voice->done) return;
  voice->done = true;
  if (voice->endErrorWatch) voice->endErrorWatch();
  if (voice_ == voice) voice_.reset();
  if (voice->restoreTranscripts) voice->restoreTranscripts();
  // What was said under another account or tenant is not handed to this one.
  if (transcript && owns(voice->owner)) {
    voice->answer(
        success(voice->requestId, QJsonObject{{QStringLiteral("headers"), QJsonObject()},
                                              {QStringLiteral("transcript"), *transcript}}));
    return;
  }
  env_.voice->cancel();
  voice->answer(failure(voice->requestId, error.value_or(QStringLiteral("语音输入已取消"))));
}
