#include "office/blueprints/BlueprintService.h"

#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {

std::optional<QString> pngBase64(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG") || bytes.isEmpty()) return std::nullopt;
  return QString::fromLatin1(bytes.toBase64());
}

QJsonArray imageAndText(const QString& png, const QString& text) {
  return QJsonArray{
      QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                  {QStringLiteral("source"),
                   QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                               {QStringLiteral("media_type"), QStringLiteral("image/png")},
                               {QStringLiteral("data"), png}}}},
      QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

// Code points, so that a character outside the basic plane counts once.
qsizetype characterCount(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i)
    if (!text.at(i).isLowSurrogate()) ++count;
  return count;
}

}  // namespace

void BlueprintService::addUsage(qint64 input, qint64 output) {
  setSessionInputTokens(sessionInputTokens() + input);
  setSessionOutputTokens(sessionOutputTokens() + output);
}

void BlueprintService::streamRequest(const QString& prompt, const QJsonArray& entries,
                                     int maxTokens, Callbacks callbacks) {
  std::optional<QNetworkRequest> request = DeDirodStream::eventsRequest(env_.stream.endpoint);
  if (!request) {
    callbacks.onError(PPTError{-1, QStringLiteral("服务地址未配置")});
    return;
  }
  const QByteArray bytes = QJsonDocument(DeDirodStream::turnBody(entries, maxTokens, prompt,
                                                                 QStringLiteral("blueprint")))
                               .toJson(QJsonDocument::Compact);
  // A body past what the JSON writer can hold comes back empty: nothing half-built is sent.
  if (bytes.isEmpty()) {
    callbacks.onError(PPTError{-1, QStringLiteral("请求序列化失败")});
    return;
  }
  callbacks.onUsage =
      guarded(this, [this](qint64 input, qint64 output) { addUsage(input, output); });
  stopStream();
  currentStream_ = DeDirodStream::post(env_.stream, *request, bytes, std::move(callbacks));
}

void BlueprintService::failPlaceholder(const QUuid& id, const PPTError& error) {
  setStatusText(id, QStringLiteral("❌ ") + error.description);
  setPhase(BlueprintPhase::planning);
}

// ---- Planning reply ---------------------------------------------------------------------------

void BlueprintService::requestChatReply(const QString& text) {
  setPhase(BlueprintPhase::chatting);
  QList<std::pair<QString, QJsonValue>> entries;
  bool firstUserSeen = false;
  for (const PPTChatMessage& message : messages()) {
    if (message.text.isEmpty() || message.isSystem || message.isFailure()) continue;
    const bool user = message.role == PPTChatMessage::Role::user;
    const QString role = user ? QStringLiteral("user") : QStringLiteral("assistant");
    QString content = message.text;
    if (user && !std::exchange(firstUserSeen, true) && enrichedFirstUserMessage_)
      content = *enrichedFirstUserMessage_;
    if (!entries.isEmpty() && entries.last().first == role && entries.last().second.isString())
      entries.last().second = entries.last().second.toString() + u'\n' + content;
    else
      entries.append({role, content});
  }
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->first != QLatin1String("user")) continue;
    if (const auto png = pngBase64(selectedImage())) {
      entry->second = imageAndText(*png, text);
      clearSelectedImage();
    } else {
      entry->second = text;
    }
    break;
  }
  QJsonArray list;
  for (const auto& [role, content] : entries)
    list.append(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}});

  const PPTChatMessage placeholder =
      PPTChatMessage::make(PPTChatMessage::Role::assistant, {}, false, true);
  appendMessage(placeholder);
  const QUuid id = placeholder.id;
  streamRequest(
      planningPrompt(), list, planningMaxTokens,
      Callbacks{
          .onChunk = guarded(this,
                             [this, id](const QString& piece) {
                               editMessage(id, [&](auto& m) { m.text += piece; });
                             }),
          .onComplete = guarded(this,
                                [this, id] {
                                  editMessage(id, [](PPTChatMessage& m) {
                                    m.isStreaming = false;
                                    if (m.text.isEmpty())
                                      m.text = QStringLiteral("❌ 服务无响应，请稍后重试");
                                  });
                                  setPhase(BlueprintPhase::planning);
                                }),
          .onError = guarded(this, [this, id](const PPTError& error) { failReply(id, error); }),
          .onUsage = {}});
}

void BlueprintService::failReply(const QUuid& id, const PPTError& error) {
  // What a stalled reply sent stays; a notice below it, which no request carries, says so.
  bool kept = false;
  if (error.stalled)
    editMessage(id, [&](PPTChatMessage& message) {
      kept = !message.text.trimmed().isEmpty();
      if (kept) message.isStreaming = false;
    });
  if (!kept) {
    failPlaceholder(id, error);
    return;
  }
  appendMessage(PPTChatMessage::make(PPTChatMessage::Role::assistant,
                                     QStringLiteral("❌ ") + SSEReplyEnd::brokenOffText()));
  setPhase(BlueprintPhase::planning);
}

// ---- Generation -------------------------------------------------------------------------------

QJsonObject BlueprintService::generationUserMessage(const QString& prompt) const {
  const QString text = QStringLiteral("根据以下内容生成可视化蓝图：\n\n") + prompt;
  const std::optional<QString> png = pngBase64(selectedImage());
  return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                     {QStringLiteral("content"),
                      png ? QJsonValue(imageAndText(*png, text)) : QJsonValue(text)}};
}

void BlueprintService::startGeneration(const QString& prompt) {
  VELTO_EXPECT_MAIN_THREAD();
  setPhase(BlueprintPhase::generating);
  setSessionInputTokens(0);
  setSessionOutputTokens(0);
  appendMessage(PPTChatMessage::make(PPTChatMessage::Role::user, QStringLiteral("🎨 开始生成蓝图...")));
  PPTChatMessage placeholder = PPTChatMessage::make(PPTChatMessage::Role::assistant, {}, false, true);
  placeholder.isInitialGeneration = true;
  appendMessage(placeholder);
  const QJsonArray list{generationUserMessage(prompt)};
  clearSelectedImage();

  // The collected reply with its running character count, so the count is not redone per chunk.
  struct Buffer {
    QString text;
    qsizetype characters = 0;
  };
  auto buffer = std::make_shared<Buffer>();
  const QPointer<BlueprintService> self(this);
  const QUuid id = placeholder.id;
  streamRequest(generationPrompt(), list, generationMaxTokens,
                Callbacks{.onChunk =
                              [self, id, buffer](const QString& piece) {
                                buffer->text += piece;
                                buffer->characters += characterCount(piece);
                                if (buffer->characters % progressStep != 0) return;
                                postToMain(self, [self, id, text = buffer->text] {
                                  self->updateProgress(id, text);
                                });
                              },
                          .onComplete =
                              [self, id, buffer] {
                                // After any progress update posted before it.
                                postToMain(self, [self, id, buffer] {
                                  self->finishGeneration(buffer->text, id);
                                });
                              },
                          .onError = guarded(
                              this,
                              [this, id](const PPTError& error) { failPlaceholder(id, error); }),
                          .onUsage = {}});
}

void BlueprintService::updateProgress(const QUuid& id, const QString& buffer) {
  const qsizetype begun = buffer.count(QStringLiteral("filename=\""));
  if (begun == 0) return;
  editMessage(id, [&](PPTChatMessage& message) {
    message.text = QStringLiteral("⏳ 已生成 ") + QString::number(begun) +
                   QStringLiteral(" 页，继续生成中...");
  });
}
