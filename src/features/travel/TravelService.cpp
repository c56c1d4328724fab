#include "features/travel/TravelService.h"

#include "api/ServiceEndpoint.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "features/travel/TravelSessionStore.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>

namespace {

const QString kLogTag = QStringLiteral("Travel");

// The agent's instructions, as the service expects them; "{{today}}" is filled in per request.
constexpr const char* kDefaultPromptLines[] = {
    "你是一个专业的出差规划助手。今天是 {{today}}，默认出发城市是北京。",
    "",
    "## 原则",
    "- 能推断的信息不要追问，直接用合理假设开始查询",
    "- 「明后天」= 明天出发；「下周一」= 自动计算日期；「然后回」= 当天或次日返程",
    "- 只有完全无法推断时才追问，且一次问完所有缺失项，不要逐条确认",
    "- 出发城市未提及时默认北京，无需确认",
    "",
    "## 工作流程",
    "",
    "收到出差需求后，提取或推断以下要素，然后立即开始查询：",
    "- 出发城市（默认北京）",
    "- 目的地",
    "- 去程日期",
    "- 返程日期（单程可跳过）",
    "",
    "同时调用工具查询：",
    "- search_flight + search_domestic_train（去程交通）",
    "- search_hotels（目的地酒店）",
    "- 有返程时再查返程交通",
    "",
    "## 输出格式",
    "",
    "### ✈️ 交通方案（去程）",
    "| 方式 | 班次 | 时间 | 历时 | 参考价格 |",
    "|------|------|------|------|---------|",
    "",
    "**推荐**：xxx，理由：xxx",
    "",
    "### 🏨 酒店推荐",
    "（2-3 家，含价格和位置）",
    "",
    "每项附飞猪预订链接。高铁 4 小时内通常优于飞机。",
};

}  // namespace

TravelService::TravelService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

TravelService::~TravelService() {
  cancelStream();
}

QString TravelService::defaultSystemPrompt() {
  QStringList lines;
  for (const char* line : kDefaultPromptLines) lines.append(QString::fromUtf8(line));
  return lines.join(u'\n');
}

QStringList TravelService::allowedTools() {
  return {QStringLiteral("search_flight"),      QStringLiteral("search_domestic_train"),
          QStringLiteral("search_hotels"),      QStringLiteral("search_poi"),
          QStringLiteral("fliggy_fast_search"), QStringLiteral("fliggy_ai_search")};
}

QString TravelService::todayString() const {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(env_.clock.nowMSecsSinceEpoch(), Qt::UTC);
  return now.toTimeZone(QTimeZone("Asia/Shanghai")).toString(QStringLiteral("yyyy-MM-dd"));
}

QString TravelService::systemPrompt() const {
  QString prompt = systemPromptOverride.value_or(defaultSystemPrompt());
  return prompt.replace(QStringLiteral("{{today}}"), todayString());
}

QJsonArray TravelService::buildHistory() const {
  QJsonArray history;
  for (const TravelMessage& message : messages()) {
    const QString text = trimTravelBlanks(message.text);
    if (text.isEmpty()) continue;
    history.append(
        QJsonObject{{QStringLiteral("role"), message.role == TravelMessage::Role::assistant
                                                 ? QStringLiteral("assistant")
                                                 : QStringLiteral("user")},
                    {QStringLiteral("content"), text}});
  }
  return history;
}

void TravelService::send(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (trimTravelBlanks(text).isEmpty() || isLoading()) return;
  TravelMessageList list = messages();
  list.append(TravelMessage::make(TravelMessage::Role::user, text));
  setMessages(list);
  sendTurn();
}

void TravelService::sendTurn() {
  setCanRetry(false);
  setIsLoading(true);
  setErrorMessage(std::nullopt);
  const QJsonArray history = buildHistory();
  const TravelMessage reply = TravelMessage::make(TravelMessage::Role::assistant, {}, true);
  TravelMessageList list = messages();
  list.append(reply);
  setMessages(list);
  startStream(history, reply.id, env_.config.ownerStamp());
}

void TravelService::startStream(const QJsonArray& history, const QUuid& replyId,
                                const OwnerStamp& stamp) {
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/native/chat/events"));
  if (!url) {
    // The address is fixed for the run: asking again would fail the same way.
    failReply(replyId, QStringLiteral("服务地址未配置，无法发送出差规划请求"), false);
    return;
  }
  QNetworkRequest request(*url);
  request.setRawHeader("Content-Type", "application/json");
  env_.endpoint.applyCommonHeaders(request);
  // Last, so that it wins over whatever the common set says.
  request.setRawHeader("X-Client-OS", "macos");
  const QJsonObject body{
      {QStringLiteral("messages"), history},
      {QStringLiteral("max_tokens"), maxTokens},
      {QStringLiteral("extra_context"), systemPrompt()},
      {QStringLiteral("no_tools"), false},
      {QStringLiteral("business_module"), QStringLiteral("travel")},
      {QStringLiteral("allowed_tools"), QJsonArray::fromStringList(allowedTools())}};
  cancelStream();
  // No transfer timeout: the stream's stall limit ends a silent reply, and one that keeps
  // streaming is not cut.
  QNetworkReply* reply =
      env_.session.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  // The reader itself, for its events: stream_ may hold a later one by then.
  auto reader = std::make_shared<QPointer<SSEReplyStream>>();
  auto answeredWithError = std::make_shared<bool>(false);
  stream_ = new SSEReplyStream(
      reply,
      SSEReplyTexts{.overflow = QStringLiteral("回复格式异常，已停止接收"),
                    .httpError =
                        [](int, const QString& body) {
                          return QStringLiteral("De-Dirod 返回错误：") + body.left(100);
                        }},
      SSEReplyStream::Handlers{
          // owns() cancels the stream of an earlier account, so it is asked in the step.
          .onEvent =
              guarded(this,
                      [this, replyId, stamp, reader, answeredWithError](const QJsonObject& event) {
                        if (owns(stamp)) handleEvent(*reader, replyId, event, *answeredWithError);
                      }),
          .onEnd = guarded(this,
                           [this, replyId, stamp, answeredWithError](const SSEReplyEnd& end) {
                             if (owns(stamp)) endReply(replyId, end, *answeredWithError);
                           })},
      env_.stallLimit);
  *reader = stream_;
}

void TravelService::handleEvent(SSEReplyStream* stream, const QUuid& replyId,
                                const QJsonObject& event, bool& answeredWithError) {
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  if (!type) return;
  if (*type == QLatin1String("chunk")) {
    if (const std::optional<QString> content = JsonRead::string(event, QStringLiteral("content")))
      appendChunk(replyId, *content);
  } else if (*type == QLatin1String("usage")) {
    const qint64 input = JsonRead::integer(event, QStringLiteral("input_tokens")).value_or(0);
    const qint64 output = JsonRead::integer(event, QStringLiteral("output_tokens")).value_or(0);
    if (input < 1 && output < 1) return;
    setInputTokens(inputTokens() + input);
    setOutputTokens(outputTokens() + output);
    if (env_.tokenCounters) env_.tokenCounters(input, output);
  } else if (*type == QLatin1String("error") && stream) {
    // The reply fails now; its later usage is still counted.
    answeredWithError = true;
    stream->reportEnd(
        {SSEReplyEnd::Kind::failed, -1,
         JsonRead::string(event, QStringLiteral("content")).value_or(QStringLiteral("处理失败"))});
  }
}

void TravelService::endReply(const QUuid& replyId, const SSEReplyEnd& end, bool answeredWithError) {
  stream_.clear();
  switch (end.kind) {
    case SSEReplyEnd::Kind::completed:
      completeReply(replyId);
      return;
    case SSEReplyEnd::Kind::stalled:
      breakOffReply(replyId);
      return;
    case SSEReplyEnd::Kind::failed:
      // A transfer that failed or a refused status may well pass the next time.
      failReply(replyId, end.text, !answeredWithError);
      return;
  }
}

bool TravelService::owns(const OwnerStamp& stamp) {
  if (env_.config.ownsWork(stamp)) return true;
  // The account changed under the reply: nothing of it reaches the new account's conversation.
  AppLogger::shared().log(kLogTag, QStringLiteral("丢弃上一个账号的出差规划回复"));
  cancelStream();
  return false;
}

void TravelService::appendChunk(const QUuid& replyId, const QString& piece) {
  TravelMessageList list = messages();
  for (TravelMessage& message : list) {
    if (message.id != replyId) continue;
    message.text += piece;
    setMessages(list);
    return;
  }
}

void TravelService::completeReply(const QUuid& replyId) {
  TravelMessageList list = messages();
  for (TravelMessage& message : list)
    if (message.id == replyId) message.isStreaming = false;
  setMessages(list);
  setIsLoading(false);
  env_.store.save(currentSessionId(), messages());
}

void TravelService::failReply(const QUuid& replyId, const QString& description, bool offerRetry) {
  TravelMessageList list = messages();
  list.removeIf([&](const TravelMessage& message) { return message.id == replyId; });
  setMessages(list);
  setErrorMessage(description);
  setIsLoading(false);
  // The question stays last in the conversation, so the same request can go out again.
  setCanRetry(offerRetry);
}

QString TravelService::brokenOffText() {
  return SSEReplyEnd::brokenOffText();
}

void TravelService::breakOffReply(const QUuid& replyId) {
  TravelMessageList list = messages();
  const auto reply = std::find_if(list.begin(), list.end(), [&](const TravelMessage& message) {
    return message.id == replyId;
  });
  // Nothing arrived: a time-out like any other.
  if (reply == list.end() || trimTravelBlanks(reply->text).isEmpty()) {
    failReply(replyId, QStringLiteral("请求超时"), true);
    return;
  }
  // What did arrive stays in the conversation and its history, and the turn can be sent again.
  reply->isStreaming = false;
  reply->failed = true;
  setMessages(list);
  setErrorMessage(brokenOffText());
  setIsLoading(false);
  setCanRetry(true);
  env_.store.save(currentSessionId(), messages());
}

void TravelService::retry() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isLoading() || !canRetry()) return;
  TravelMessageList list = messages();
  // A reply that broke off gives its place to the new one; one that never came left none.
  if (!list.isEmpty() && list.constLast().failed) list.removeLast();
  if (list.isEmpty() || list.constLast().role != TravelMessage::Role::user) return;
  setMessages(list);
  sendTurn();
}

void TravelService::cancelStream() {
  if (SSEReplyStream* stream = stream_.data()) {
    stream_.clear();
    stream->cancel();
  }
}

void TravelService::stop() {
  VELTO_EXPECT_MAIN_THREAD();
  cancelStream();
  setCanRetry(false);
  TravelMessageList list = messages();
  if (!list.isEmpty() && list.constLast().isStreaming) {
    list.last().isStreaming = false;
    setMessages(list);
  }
  setIsLoading(false);
}

void TravelService::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  cancelStream();
  setMessages({});
  setIsLoading(false);
  setErrorMessage(std::nullopt);
  setCanRetry(false);
  setInputTokens(0);
  setOutputTokens(0);
  setCurrentSessionId(QUuid::createUuid());
}

void TravelService::loadSession(const TravelSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isLoading()) return;
  cancelStream();
  setCurrentSessionId(summary.id);
  TravelMessageList list;
  for (const StoredMessage& stored : summary.messages)
    list.append(TravelMessage::make(stored.role == QLatin1String("user")
                                        ? TravelMessage::Role::user
                                        : TravelMessage::Role::assistant,
                                    stored.text));
  setMessages(list);
  setIsLoading(false);
  setErrorMessage(std::nullopt);
  setCanRetry(false);
  setInputTokens(0);
  setOutputTokens(0);
}
