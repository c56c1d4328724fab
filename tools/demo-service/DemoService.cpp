#include "DemoService.h"

#include "support/FakeService.h"
#include "support/StreamGate.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kToolResultWait = 60s;

QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray sseChunk(const QJsonObject& event) {
  return "data: " + compact(event) + "\n\n";
}

// The scripted answer of a plain route: {"envelope": data}, {"json": body},
// {"failure": {"code", "msg"}} or {"html": page}.
FakeReply replyOf(const QJsonObject& route) {
  if (route.contains(QStringLiteral("html")))
    return FakeReply::raw(200, route.value(QStringLiteral("html")).toString().toUtf8(),
                          "text/html; charset=utf-8");
  if (route.contains(QStringLiteral("envelope")))
    return FakeReply::envelope(route.value(QStringLiteral("envelope")));
  // Bytes of a picture or file, for the addresses the scenario's records point at.
  if (route.contains(QStringLiteral("base64")))
    return FakeReply::raw(200,
                          QByteArray::fromBase64(route.value(QStringLiteral("base64")).toString().toLatin1()),
                          route.value(QStringLiteral("content_type")).toString().toLatin1());
  if (route.contains(QStringLiteral("failure"))) {
    const QJsonObject failure = route.value(QStringLiteral("failure")).toObject();
    return FakeReply::failure(failure.value(QStringLiteral("code")).toInt(1),
                              failure.value(QStringLiteral("msg")).toString());
  }
  return FakeReply::json(route.value(QStringLiteral("json")),
                         route.value(QStringLiteral("status")).toInt(200));
}

// Text cut into tokens of two to four characters, as a model's stream comes.
QStringList tokens(const QString& text) {
  QStringList cut;
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype length = QRandomGenerator::global()->bounded(2, 5);
    // A surrogate pair stays whole.
    if (at + length < text.size() && text.at(at + length).isLowSurrogate()) ++length;
    cut.append(text.mid(at, length));
    at += length;
  }
  return cut;
}

// `count` tokens of a long report: sentences in paragraphs, with a numbered list now and then.
QStringList generatedTokens(int count) {
  static const QStringList sentences = {QStringLiteral("本周各门店的客流与上周基本持平，"),
                                        QStringLiteral("周末的转化率明显高于工作日。"),
                                        QStringLiteral("冷链成本上涨压缩了生鲜品类的毛利，"),
                                        QStringLiteral("建议与物流商重新议价。"),
                                        QStringLiteral("会员复购率提升了 2.4 个百分点，"),
                                        QStringLiteral("主要来自小程序的积分活动。")};
  QStringList cut;
  int sentence = 0;
  while (cut.size() < count) {
    if (sentence > 0 && sentence % 12 == 0) cut.append(QStringLiteral("\n\n"));
    if (sentence % 30 == 29) cut.append(QStringLiteral("\n\n1. 要点：继续观察。\n"));
    for (const QString& token : tokens(sentences.at(sentence % sentences.size()))) {
      if (cut.size() >= count) break;
      cut.append(token);
    }
    ++sentence;
  }
  return cut;
}

// The text of the user's last message in a turn body; its content is text or a list of parts.
QString lastUserText(const QJsonObject& body) {
  const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const QJsonObject message = messages.at(i).toObject();
    if (message.value(QStringLiteral("role")).toString() != QLatin1String("user")) continue;
    const QJsonValue content = message.value(QStringLiteral("content"));
    if (content.isString()) return content.toString();
    QStringList parts;
    for (const QJsonValue& part : content.toArray())
      parts.append(part.toObject().value(QStringLiteral("text")).toString());
    return parts.join(QLatin1Char('\n'));
  }
  return {};
}

}  // namespace

struct DemoService::Impl {
  Impl(const QJsonObject& scenario, QString folder)
      : scenario(scenario), folder(std::move(folder)) {}

  void installRoutes();
  void installSignIn();
  void installSessions();
  void installChat();
  void installPush();

  QJsonArray sessionRows() const;
  FakeReply historyReply(const RecordedRequest& request) const;
  FakeReply turnReply(const RecordedRequest& request);
  QJsonObject chooseReply(const QJsonObject& body) const;

  // Lets the stream waiting for the call `requestId` go on; nothing when none waits.
  void releaseToolWait(const QString& requestId) {
    std::optional<ToolWait> wait;
    {
      const std::lock_guard lock(mutex);
      if (toolWaits.contains(requestId)) wait = toolWaits.take(requestId);
    }
    if (wait) wait->gate->release(wait->chunks);
  }

  // Runs `step` on the thread of the push socket.
  void onMainThread(std::function<void()> step) {
    QMetaObject::invokeMethod(&context, std::move(step), Qt::QueuedConnection);
  }

  QJsonObject scenario;
  QString folder;
  FakeService fake;
  QObject context;

  // The streams waiting for a tool result, by the request id of the pushed call: the gate of
  // the stream and how many chunks the result lets through.
  struct ToolWait {
    std::shared_ptr<StreamGate> gate;
    int chunks = 0;
  };
  std::mutex mutex;
  QHash<QString, ToolWait> toolWaits;
  QHash<QString, int> qrPolls;
  std::atomic<int> nextId{1};
};

DemoService::DemoService(const QJsonObject& scenario, QString folder)
    : d(std::make_unique<Impl>(scenario, std::move(folder))) {}

DemoService::~DemoService() = default;

QJsonObject DemoService::readScenario(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return {};
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
  if (!document.isObject()) {
    if (error)
      *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
    return {};
  }
  return document.object();
}

bool DemoService::start() {
  if (!d->fake.start()) return false;
  d->installRoutes();
  return true;
}

QString DemoService::baseURL() const {
  return d->fake.baseURL();
}

QString DemoService::webSocketURL() const {
  return d->fake.webSocketURL();
}

void DemoService::Impl::installRoutes() {
  // Anything the scenario does not name gets an empty success, so that a screen the demo does
  // not script shows empty rather than failing.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"})
    fake.on(method, QStringLiteral("/*"), FakeReply::envelope());
  installSignIn();
  installSessions();
  installChat();
  installPush();
  // The scenario's own routes come last: the newest route answers.
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    // "{{base}}" in a reply stands for this service's address, as in a call's input.
    const QJsonObject route =
        QJsonDocument::fromJson(
            compact(value.toObject()).replace("{{base}}", fake.baseURL().toUtf8()))
            .object();
    const QString action = route.value(QStringLiteral("action")).toString();
    if (!action.isEmpty()) {
      fake.onAction(action, replyOf(route));
    } else {
      fake.on(route.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toLatin1(),
              route.value(QStringLiteral("path")).toString(), replyOf(route));
    }
  }
}

void DemoService::Impl::installSignIn() {
  const QJsonObject login = scenario.value(QStringLiteral("login")).toObject();
  const QString code = login.value(QStringLiteral("code")).toString();
  const QJsonObject user = login.value(QStringLiteral("user")).toObject();
  fake.onAction(QStringLiteral("phone_send_code"), FakeReply::envelope());
  fake.onAction(QStringLiteral("phone_verify_login"), [code, user](const RecordedRequest& request) {
    if (request.json().value(QStringLiteral("code")).toString() != code)
      return FakeReply::failure(1, QStringLiteral("验证码错误"));
    return FakeReply::envelope(user);
  });

  const QJsonObject qr = scenario.value(QStringLiteral("qr_login")).toObject();
  const int pendingPolls = qr.value(QStringLiteral("pending_polls")).toInt(2);
  fake.on("POST", QStringLiteral("/api/native/lark_qr/start"), [this, qr](const RecordedRequest&) {
    return FakeReply::envelope(QJsonObject{
        {QStringLiteral("session_id"), QStringLiteral("qr-%1").arg(nextId++)},
        {QStringLiteral("verification_url"), qr.value(QStringLiteral("verification_url"))},
        {QStringLiteral("expires_in"), 300}});
  });
  fake.on("GET", QStringLiteral("/api/native/lark_qr/poll"),
          [this, qr, pendingPolls, user](const RecordedRequest& request) {
            const QString session = request.query.queryItemValue(QStringLiteral("session_id"));
            int polls = 0;
            {
              const std::lock_guard lock(mutex);
              polls = ++qrPolls[session];
            }
            if (polls <= pendingPolls)
              return FakeReply::envelope(QJsonObject{{QStringLiteral("status"), "pending"}});
            QJsonObject success = user;
            success.insert(QStringLiteral("status"), QStringLiteral("success"));
            return FakeReply::envelope(success);
          });
}

QJsonArray DemoService::Impl::sessionRows() const {
  const QJsonObject sessions = scenario.value(QStringLiteral("sessions")).toObject();
  const QJsonArray titles = sessions.value(QStringLiteral("titles")).toArray();
  const int count = sessions.value(QStringLiteral("count")).toInt(int(titles.size()));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  QJsonArray rows;
  const QJsonObject folderSession = sessions.value(QStringLiteral("folder_session")).toObject();
  if (!folder.isEmpty() && !folderSession.isEmpty()) {
    rows.append(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("demo-folder")},
        {QStringLiteral("title"), folderSession.value(QStringLiteral("title"))},
        {QStringLiteral("last_message"), folderSession.value(QStringLiteral("last_message"))},
        {QStringLiteral("folder_path"), folder},
        {QStringLiteral("updated_at"), now.addSecs(-60).toString(Qt::ISODate)},
        {QStringLiteral("created_at"), now.addSecs(-3600).toString(Qt::ISODate)}});
  }
  const QJsonObject longSession = sessions.value(QStringLiteral("long_session")).toObject();
  if (!longSession.isEmpty()) {
    rows.append(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("demo-long")},
        {QStringLiteral("title"), longSession.value(QStringLiteral("title"))},
        {QStringLiteral("last_message"), longSession.value(QStringLiteral("last_message"))},
        {QStringLiteral("updated_at"), now.addSecs(-120).toString(Qt::ISODate)},
        {QStringLiteral("created_at"), now.addDays(-30).toString(Qt::ISODate)}});
  }
  for (int i = 0; i < count && !titles.isEmpty(); ++i) {
    const QJsonObject title = titles.at(i % titles.size()).toObject();
    // Ages spread from minutes to weeks, so that every date group of the list shows.
    const qint64 minutesAgo = 7 + qint64(i) * i * 19;
    rows.append(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("demo-%1").arg(i + 1)},
        {QStringLiteral("title"), title.value(QStringLiteral("title"))},
        {QStringLiteral("last_message"), title.value(QStringLiteral("last_message"))},
        {QStringLiteral("updated_at"), now.addSecs(-60 * minutesAgo).toString(Qt::ISODate)},
        {QStringLiteral("created_at"),
         now.addSecs(-60 * minutesAgo - 3600).toString(Qt::ISODate)}});
  }
  return rows;
}

// The long conversation's `count` messages: questions and answers with a little Markdown.
QJsonArray longHistory(int count) {
  QJsonArray rows;
  for (int i = 0; i < count; ++i) {
    const bool user = i % 2 == 0;
    const int turn = i / 2 + 1;
    rows.append(
        QJsonObject{{QStringLiteral("msg_id"), QStringLiteral("m%1").arg(i + 1)},
                    {QStringLiteral("role"), user ? "user" : "assistant"},
                    {QStringLiteral("content"),
                     user ? QStringLiteral("第 %1 个问题：这周的销售情况怎么样？").arg(turn)
                          : QStringLiteral("第 %1 次回答：销售额比上周增长 **%2%**。\n\n"
                                           "- 门店：稳定\n- 小程序：增长最快\n\n"
                                           "下周建议继续加大周末的促销力度，并关注冷链成本。")
                                .arg(turn)
                                .arg(turn % 17 + 1)}});
  }
  return rows;
}

FakeReply DemoService::Impl::historyReply(const RecordedRequest& request) const {
  const QString sessionId = request.path.section(QLatin1Char('/'), 4, 4);
  const QJsonObject sessions = scenario.value(QStringLiteral("sessions")).toObject();
  const QJsonArray history = sessionId == QLatin1String("demo-long")
                                 ? longHistory(sessions.value(QStringLiteral("long_session"))
                                                   .toObject()
                                                   .value(QStringLiteral("messages"))
                                                   .toInt())
                                 : sessions.value(QStringLiteral("history")).toArray();
  const int page = std::max(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
  const int size = std::max(1, request.query.queryItemValue(QStringLiteral("size")).toInt());
  // Forty seconds apart, the newest an hour ago.
  const QDateTime start =
      QDateTime::currentDateTimeUtc().addSecs(-3600 - qint64(history.size()) * 40);
  // Newest first, as the app asks ("order=desc").
  QJsonArray rows;
  for (qsizetype i = history.size() - 1 - qsizetype(page - 1) * size; i >= 0 && rows.size() < size;
       --i) {
    QJsonObject row = history.at(i).toObject();
    row.insert(QStringLiteral("msg_id"),
               sessionId + QLatin1Char('-') + row.value(QStringLiteral("msg_id")).toString());
    row.insert(QStringLiteral("created_at"), start.addSecs(i * 40).toString(Qt::ISODate));
    const QJsonValue attachment = row.value(QStringLiteral("attachment"));
    if (attachment.isObject()) {
      row.insert(QStringLiteral("content"), QString::fromUtf8(compact(attachment.toObject())));
      row.remove(QStringLiteral("attachment"));
    }
    rows.append(row);
  }
  return FakeReply::json(rows);
}

void DemoService::Impl::installSessions() {
  fake.on("GET", QStringLiteral("/api/native/sessions"), [this](const RecordedRequest& request) {
    const QJsonArray all = sessionRows();
    const int page = std::max(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
    int size = request.query.queryItemValue(QStringLiteral("size")).toInt();
    if (size <= 0) size = 30;
    QJsonArray rows;
    for (qsizetype i = qsizetype(page - 1) * size; i < all.size() && rows.size() < size; ++i)
      rows.append(all.at(i));
    return FakeReply::json(QJsonObject{{QStringLiteral("sessions"), rows}});
  });
  fake.on("GET", QStringLiteral("/api/native/sessions/*"), [this](const RecordedRequest& request) {
    if (request.path.endsWith(QLatin1String("/messages"))) return historyReply(request);
    return FakeReply::json(QJsonObject{});
  });
  fake.on("POST", QStringLiteral("/api/native/sessions"), [this](const RecordedRequest&) {
    return FakeReply::json(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("new-%1").arg(nextId++)},
        {QStringLiteral("title"), QStringLiteral("新对话")},
        {QStringLiteral("updated_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
  });
  // Renames, model changes and deletions are accepted as they come.
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  fake.on("DELETE", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
}

QJsonObject DemoService::Impl::chooseReply(const QJsonObject& body) const {
  const QJsonObject chat = scenario.value(QStringLiteral("chat")).toObject();
  if (body.contains(QStringLiteral("confirm_continuation")))
    return chat.value(QStringLiteral("after_confirm")).toObject();
  const QString text = lastUserText(body);
  for (const QJsonValue& value : chat.value(QStringLiteral("replies")).toArray()) {
    const QJsonObject reply = value.toObject();
    for (const QJsonValue& keyword : reply.value(QStringLiteral("keywords")).toArray()) {
      if (text.contains(keyword.toString(), Qt::CaseInsensitive)) return reply;
    }
  }
  return chat.value(QStringLiteral("fallback")).toObject();
}

// A turn's reply: the steps of the chosen script as events of a few characters each, paced like
// a model's stream. A tool step pushes the call to the app and holds the stream until the app
// posts its result.
FakeReply DemoService::Impl::turnReply(const RecordedRequest& request) {
  const QJsonObject body = request.json();
  const QString sessionId = body.value(QStringLiteral("session_id")).toString();
  const QJsonObject script = chooseReply(body);

  QList<QByteArray> chunks;
  // The chunk that waits for each pushed call, and the call's frame.
  QList<std::pair<qsizetype, QJsonObject>> calls;
  for (const QJsonValue& value : script.value(QStringLiteral("steps")).toArray()) {
    const QJsonObject step = value.toObject();
    if (step.contains(QStringLiteral("text"))) {
      for (const QString& token : tokens(step.value(QStringLiteral("text")).toString()))
        chunks.append(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}));
    } else if (step.contains(QStringLiteral("generated_chunks"))) {
      for (const QString& token :
           generatedTokens(step.value(QStringLiteral("generated_chunks")).toInt()))
        chunks.append(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}));
    } else if (step.contains(QStringLiteral("thinking"))) {
      for (const QString& token : tokens(step.value(QStringLiteral("thinking")).toString()))
        chunks.append(sseChunk({{QStringLiteral("type"), "thinking"}, {"content", token}}));
    } else if (step.contains(QStringLiteral("event"))) {
      chunks.append(sseChunk(step.value(QStringLiteral("event")).toObject()));
    } else if (step.contains(QStringLiteral("tool"))) {
      // "{{base}}" in a call's input stands for this service's address (its port is new each run).
      const QJsonObject tool =
          QJsonDocument::fromJson(compact(step.value(QStringLiteral("tool")).toObject())
                                      .replace("{{base}}", fake.baseURL().toUtf8()))
              .object();
      const QString toolId = QStringLiteral("tool-%1").arg(nextId++);
      const QString toolName = tool.value(QStringLiteral("tool_name")).toString();
      chunks.append(sseChunk({{QStringLiteral("type"), "tool_call"},
                              {"tool_id", toolId},
                              {"tool_name", toolName},
                              {"tool_input", tool.value(QStringLiteral("tool_input"))}}));
      calls.append(
          {chunks.size(), QJsonObject{{QStringLiteral("type"), "tool_invoke"},
                                      {"request_id", QStringLiteral("req-%1").arg(nextId++)},
                                      {"session_id", sessionId},
                                      {"tool_name", toolName},
                                      {"tool_input", tool.value(QStringLiteral("tool_input"))}}});
      chunks.append(sseChunk({{QStringLiteral("type"), "tool_result"},
                              {"tool_use_id", toolId},
                              {"content", "ok"},
                              {"display_summary", tool.value(QStringLiteral("summary"))}}));
    }
  }
  chunks.append(sseChunk(
      {{QStringLiteral("type"), "done"}, {"msg_id", QStringLiteral("srv-%1").arg(nextId++)}}));

  // A model's pace unless the script sets its own (a benchmark's fast stream).
  const QJsonArray pace = script.value(QStringLiteral("pace_ms")).toArray();
  FakeReply reply = FakeReply::stream(chunks).pacedBetween(
      std::chrono::milliseconds(pace.size() == 2 ? pace.at(0).toInt() : 20),
      std::chrono::milliseconds(pace.size() == 2 ? pace.at(1).toInt() : 60));
  if (calls.isEmpty()) return reply;

  auto gate = std::make_shared<StreamGate>();
  gate->release(int(calls.first().first));
  {
    const std::lock_guard lock(mutex);
    for (qsizetype i = 0; i < calls.size(); ++i) {
      const qsizetype until = i + 1 < calls.size() ? calls.at(i + 1).first : chunks.size();
      toolWaits.insert(calls.at(i).second.value(QStringLiteral("request_id")).toString(),
                       {gate, int(until - calls.at(i).first)});
    }
  }
  reply.gatedBy(gate);
  reply.beforeChunk = [this, calls](qsizetype index) {
    for (const auto& [at, frame] : calls) {
      if (at != index) continue;
      const QString text = QString::fromUtf8(compact(frame));
      const QString requestId = frame.value(QStringLiteral("request_id")).toString();
      onMainThread([this, text, requestId] {
        fake.pushWebSocketFrame(text);
        // An app that never answers (no socket, a refused call) does not hold the stream for
        // good.
        QTimer::singleShot(kToolResultWait, &context,
                           [this, requestId] { releaseToolWait(requestId); });
      });
    }
  };
  return reply;
}

void DemoService::Impl::installChat() {
  fake.on("POST", QStringLiteral("/api/native/chat/events"),
          [this](const RecordedRequest& request) { return turnReply(request); });
  fake.on("POST", QStringLiteral("/api/native/tool_result"),
          [this](const RecordedRequest& request) {
            releaseToolWait(request.json().value(QStringLiteral("request_id")).toString());
            return FakeReply::json(QJsonObject{{QStringLiteral("ok"), true}});
          });
  const QJsonObject chat = scenario.value(QStringLiteral("chat")).toObject();
  fake.on(
      "POST", QStringLiteral("/api/native/confirm_action"),
      FakeReply::json(QJsonObject{
          {QStringLiteral("ok"), true},
          {QStringLiteral("data"),
           QJsonObject{{QStringLiteral("message"), chat.value(QStringLiteral("confirm_message"))}}},
          {QStringLiteral("continue_turn"),
           QJsonObject{{QStringLiteral("text"), chat.value(QStringLiteral("confirm_text"))},
                       {QStringLiteral("id"), QStringLiteral("demo-continue")}}}}));
}

void DemoService::Impl::installPush() {
  const QJsonObject push = scenario.value(QStringLiteral("push")).toObject();
  const QJsonArray onRegister = push.value(QStringLiteral("on_register")).toArray();
  const QJsonArray later = push.value(QStringLiteral("later")).toArray();
  fake.onWebSocketFrame([this, onRegister, later](const QString& text) {
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    QStringList answers;
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("register")) return answers;
    for (const QJsonValue& value : onRegister)
      answers.append(QString::fromUtf8(compact(value.toObject())));
    // Frames that come a while after the app registered: a pushed task, a list update.
    for (const QJsonValue& value : later) {
      const QJsonObject entry = value.toObject();
      const QString pushed =
          QString::fromUtf8(compact(entry.value(QStringLiteral("frame")).toObject()));
      QTimer::singleShot(entry.value(QStringLiteral("after_ms")).toInt(), &context,
                         [this, pushed] { fake.pushWebSocketFrame(pushed); });
    }
    return answers;
  });
}
