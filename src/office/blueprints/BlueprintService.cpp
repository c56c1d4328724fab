#include "office/blueprints/BlueprintService.h"

#include "api/DomainError.h"
#include "api/FeishuDocResult.h"
#include "api/ServerlessAPIClient.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "core/TrimSpacesAndTabs.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "office/presentation/PresentationReaders.h"

#include <QBuffer>

#include <algorithm>

namespace {

bool containsGenerateWord(const QString& text) {
  static const QStringList words{QStringLiteral("生成"),     QStringLiteral("开始"),
                                 QStringLiteral("直接生成"), QStringLiteral("帮我生成"),
                                 QStringLiteral("做出来"),   QStringLiteral("生成蓝图"),
                                 QStringLiteral("出来看看")};
  return std::any_of(words.begin(), words.end(),
                     [&](const QString& word) { return text.contains(word); });
}

QImage decodeStoredImage(const std::optional<QString>& base64) {
  if (!base64) return {};
  const auto decoded = QByteArray::fromBase64Encoding(base64->toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  return QImage::fromData(*decoded);
}

}  // namespace

BlueprintService::BlueprintService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

BlueprintService::~BlueprintService() {
  stopStream();
}

bool BlueprintService::isBusy() const {
  return phase() == BlueprintPhase::chatting || phase() == BlueprintPhase::generating;
}

void BlueprintService::stopStream() {
  if (currentStream_) currentStream_->cancel();
  currentStream_.clear();
}

void BlueprintService::appendMessage(const PPTChatMessage& message) {
  QList<PPTChatMessage> list = messages();
  list.append(message);
  setMessages(list);
}

bool BlueprintService::editMessage(const QUuid& id,
                                   const std::function<void(PPTChatMessage&)>& edit) {
  QList<PPTChatMessage> list = messages();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const PPTChatMessage& message) { return message.id == id; });
  if (found == list.end()) return false;
  edit(*found);
  setMessages(list);
  return true;
}

void BlueprintService::setStatusText(const QUuid& id, const QString& text) {
  editMessage(id, [&](PPTChatMessage& message) {
    message.text = text;
    message.isStreaming = false;
  });
}

void BlueprintService::clearSelectedImage() {
  setSelectedImage({});
  setSelectedImageName({});
}

// ---- Routing ----------------------------------------------------------------------------------

void BlueprintService::send(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isBusy()) return;
  const QString trimmed = trimmedSpacesAndTabs(text);
  if (trimmed.isEmpty()) return;
  const QList<PPTChatMessage> before = messages();
  PPTChatMessage message = PPTChatMessage::make(PPTChatMessage::Role::user, trimmed);
  message.image = selectedImage();
  appendMessage(message);

  if (phase() == BlueprintPhase::planning) {
    if (const auto link = PresentationReaders::feishuDocLink(trimmed)) {
      importFeishuDoc(*link, trimmed);
    } else if (!selectedImage().isNull()) {
      const QString history = transcript(before);
      startGeneration(history.isEmpty() ? trimmed
                                        : history + QStringLiteral("\n用户：") + trimmed);
    } else if (containsGenerateWord(trimmed)) {
      startGeneration(transcript(before));
    } else {
      requestChatReply(trimmed);
    }
    return;
  }
  if (phase() != BlueprintPhase::done) return;
  // Regeneration: status lines and earlier results never feed the new generation.
  QList<PPTChatMessage> kept;
  for (const PPTChatMessage& each : messages()) {
    if (!each.takesPart() || each.text.startsWith(QStringLiteral("🎨"))) continue;
    if (each.role == PPTChatMessage::Role::assistant && each.isInitialGeneration) continue;
    kept.append(each);
  }
  if (selectedImage().isNull()) {
    for (const PPTChatMessage& each : messages()) {
      if (each.role != PPTChatMessage::Role::user || each.image.isNull()) continue;
      setSelectedImage(each.image);
      break;
    }
  }
  setHtmlPages({});
  setPhase(BlueprintPhase::planning);
  currentSessionId_ = QUuid::createUuid();
  startGeneration(transcript(kept));
}

QString BlueprintService::transcript(const QList<PPTChatMessage>& list) const {
  return PPTChatMessage::transcript(list, enrichedFirstUserMessage_);
}

// ---- Cancel, reset, reopening -----------------------------------------------------------------

void BlueprintService::cancel() {
  VELTO_EXPECT_MAIN_THREAD();
  stopStream();
  ++readGeneration_;
  QList<PPTChatMessage> list = messages();
  if (!list.isEmpty() && list.last().role == PPTChatMessage::Role::assistant &&
      list.last().isStreaming) {
    list.removeLast();
    setMessages(list);
  }
  setPhase(htmlPages().isEmpty() ? BlueprintPhase::planning : BlueprintPhase::done);
}

void BlueprintService::resetSession() {
  VELTO_EXPECT_MAIN_THREAD();
  stopStream();
  ++readGeneration_;
  setMessages({});
  setHtmlPages({});
  setPhase(BlueprintPhase::planning);
  enrichedFirstUserMessage_.reset();
  clearSelectedImage();
  setIsGeneratingImageVersion(false);
  setImageVersion(std::nullopt);
  setImageVersionErrorMessage(std::nullopt);
  currentSessionId_ = QUuid::createUuid();
}

void BlueprintService::loadSession(const BlueprintSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isBusy()) return;
  resetSession();
  currentSessionId_ = summary.id;
  const QString pageFile = env_.store.pageFile(summary.id);
  struct Loaded {
    QList<PPTChatMessage> messages;
    QStringList pages;
  };
  runInBackground(
      BackgroundPool::ui, this,
      [stored = summary.messages, pageFile] {
        Loaded loaded;
        for (const StoredMessage& each : stored) {
          PPTChatMessage message = PPTChatMessage::make(each.role == QLatin1String("user")
                                                            ? PPTChatMessage::Role::user
                                                            : PPTChatMessage::Role::assistant,
                                                        each.text);
          message.image = decodeStoredImage(each.imageBase64);
          loaded.messages.append(message);
        }
        loaded.pages = BlueprintSessionStore::readPages(pageFile);
        return loaded;
      },
      [this, id = summary.id, stamp = env_.config.ownerStamp()](Loaded loaded) {
        // A later reset or load, or another owner, wins over a slow earlier one.
        if (currentSessionId_ != id || !env_.config.ownsWork(stamp)) return;
        setMessages(loaded.messages);
        setHtmlPages(loaded.pages);
        setPhase(loaded.pages.isEmpty() ? BlueprintPhase::planning : BlueprintPhase::done);
      });
}

// ---- Document import --------------------------------------------------------------------------

void BlueprintService::importFeishuDoc(const QString& link, const QString& text) {
  setPhase(BlueprintPhase::chatting);
  const PPTChatMessage notice = PPTChatMessage::make(
      PPTChatMessage::Role::assistant, QStringLiteral("📄 检测到飞书云文档，正在读取..."), true);
  appendMessage(notice);
  const quint64 read = ++readGeneration_;
  // An answer after a cancel, a reset, another session or another owner is not applied.
  const auto wanted = [read, session = currentSessionId_,
                       stamp = env_.config.ownerStamp()](const BlueprintService& service) {
    return service.readGeneration_ == read && service.currentSessionId_ == session &&
           service.env_.config.ownsWork(stamp);
  };
  env_.client.readFeishuDoc(
      link,
      guarded(
          this, wanted,
          [this, id = notice.id, text](const std::variant<FeishuDocResult, DomainError>& result) {
            setPhase(BlueprintPhase::planning);
            if (const auto* error = std::get_if<DomainError>(&result)) {
              setStatusText(id, QStringLiteral("❌ 文档读取失败：") + error->description);
              return;
            }
            const auto& document = std::get<FeishuDocResult>(result);
            setStatusText(id, QStringLiteral("✅ 已读取《") + document.title +
                                  QStringLiteral("》，共 ") + QString::number(document.charCount) +
                                  QStringLiteral(" 字。"));
            enrichedFirstUserMessage_ =
                text + QStringLiteral("\n\n---\n【文档内容（请基于此生成蓝图）】\n") +
                document.content;
            requestChatReply(*enrichedFirstUserMessage_);
          }));
}
