#include "DemoService.h"
#include "DemoServiceAreas.h"
#include "DemoServiceKeys.h"
#include "DemoServicePatterns.h"
#include "DemoServiceRoutes.h"
#include "DemoServiceSkills.h"

#include "support/FakeService.h"
#include "support/StreamGate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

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
  // Bytes of a picture or file, for the addresses the scenario's records point at, with any
  // "headers" the reply carries.
  if (route.contains(QStringLiteral("base64"))) {
    FakeReply reply = FakeReply::raw(
        200, QByteArray::fromBase64(route.value(QStringLiteral("base64")).toString().toLatin1()),
        route.value(QStringLiteral("content_type")).toString().toLatin1());
    const QJsonObject headers = route.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
      reply.withHeader(it.key().toLatin1(), it.value().toString().toUtf8());
    return reply;
  }
  // Server-sent events, one a chunk, paced like an answer that streams in.
  if (route.contains(QStringLiteral("events"))) {
    QList<QJsonObject> events;
    for (const QJsonValue& event : route.value(QStringLiteral("events")).toArray())
      events.append(event.toObject());
    return FakeReply::events(events).pacedBetween(std::chrono::milliseconds(60),
                                                  std::chrono::milliseconds(160));
  }
  if (route.contains(QStringLiteral("failure"))) {
    const QJsonObject failure = route.value(QStringLiteral("failure")).toObject();
    return FakeReply::failure(failure.value(QStringLiteral("code")).toInt(1),
                              failure.value(QStringLiteral("msg")).toString());
  }
  return FakeReply::json(route.value(QStringLiteral("json")),
                         route.value(QStringLiteral("status")).toInt(200));
}

// The name of the real service's web page at `path`; empty when the path is not one of its
// pages.
QString webPageName(const QString& path) {
  const auto under = [&path](QLatin1StringView page) {
    return path == page || path.startsWith(page + QLatin1Char('/'));
  };
  if (path == QLatin1String("/")) return QStringLiteral("设计平台");
  if (under(QLatin1String("/persona"))) return QStringLiteral("我的分身");
  if (under(QLatin1String("/my"))) return QStringLiteral("我的任务");
  if (under(QLatin1String("/assetLibrary"))) return QStringLiteral("资料库");
  if (under(QLatin1String("/settings"))) return QStringLiteral("设置");
  if (under(QLatin1String("/chat"))) return QStringLiteral("文档对话");
  return {};
}

// A web view's navigation asks for HTML; the app's API calls never do.
bool asksForPage(const RecordedRequest& request) {
  return request.header("Accept").contains("text/html") || !webPageName(request.path).isEmpty();
}

// What stands in for a web page of the real service: which page it would be, in the theme of
// the view showing it. Names only from webPageName, never the request's own text.
FakeReply standInPage(const QString& path) {
  QString name = webPageName(path);
  if (name.isEmpty()) name = QStringLiteral("网页");
  const QString page =
      (QStringLiteral(
           "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"color-scheme\" content=\"light dark\"><title>%1</title><style>"
           ":root{--bg:#f7f8fa;--text:#1f2329;--muted:#646a73}"
           "@media (prefers-color-scheme: dark){:root{--bg:#1b1c1f;--text:#e8e9eb;--muted:#a3a7ae}}"
           ":root[data-theme=light]{--bg:#f7f8fa;--text:#1f2329;--muted:#646a73}"
           ":root[data-theme=dark]{--bg:#1b1c1f;--text:#e8e9eb;--muted:#a3a7ae}"
           "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
           "font-family:system-ui,sans-serif;background:var(--bg);color:var(--text)}"
           "main{max-width:28em;padding:24px;text-align:center}h1{font-size:20px;margin:0 0 8px}"
           "p{margin:0;font-size:14px;line-height:1.6;color:var(--muted)}</style>"
           // Embedded pages never see the app's theme as prefers-color-scheme: it comes injected
           // at load and as a bridge event on each change.
           "<script>(function(){var root=document.documentElement;") +
       DemoServiceAreas::themeScript() +
       QStringLiteral(
           "var client=window.__VELTO_CLIENT__;apply(client&&client.theme);"
           // Any other event throws, so the app falls back as it does for a page without a bridge.
           "window.__VELTO_WEB__={receive:function(text){"
           "var message=typeof text==='string'?JSON.parse(text):text;"
           "if(!message||message.type!=='theme.changed')throw new Error('not handled here');"
           "apply(message.payload);}};"
           "})();</script></head><body><main><h1>%1</h1>"
           "<p>这里是演示服务。连接真实服务时，这里显示“%1”页面。</p></main></body></html>"))
          .arg(name);
  return FakeReply::raw(200, page.toUtf8(), "text/html; charset=utf-8");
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

// The presentation requirement chat ("business_module" "ppt"): a short answer that asks for the
// audience, then suggests confirming.
FakeReply presentationReply(const QJsonObject& body) {
  const bool first = body.value(QStringLiteral("messages")).toArray().size() <= 1;
  // The slide-deck engine's outline and slide requests (its prompts name 大纲 or 幻灯片设计师).
  const QString system = body.value(QStringLiteral("extra_context")).toString();
  const QString prompt = lastUserText(body);
  const qsizetype pageAt = prompt.indexOf(QStringLiteral("）："));
  const QString text =
      system.contains(QStringLiteral("大纲"))
          ? QStringLiteral(R"([{"title":"季度经营汇报","points":["2025 年第四季度"]},)"
                           R"({"title":"收入增长 12%","points":["会员复购率提升 2.4 个百分点"]},)"
                           R"({"title":"下季度重点","points":["冷链成本议价","小程序积分活动"]}])")
      : system.contains(QStringLiteral("幻灯片设计师"))
          ? QStringLiteral(
                "<h1 style=\"margin:96px 96px 24px;font-size:88px;color:#002FA7\">%1</h1>"
                "<div style=\"margin:0 96px;width:160px;height:12px;background:#E8330A\"></div>")
                .arg(prompt.mid(pageAt + 2).section(QLatin1Char('\n'), 0, 0).toHtmlEscaped())
      : first
          ? QStringLiteral("好的，这份演示主要讲给谁听？大概需要多少页？")
          : QStringLiteral("明白了：面向管理层、约 10 页。需求已清楚，可以点击「确认生成」按钮。");
  QList<QByteArray> chunks;
  for (const QString& token : tokens(text))
    chunks.append(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}));
  chunks.append(
      sseChunk({{QStringLiteral("type"), "usage"}, {"input_tokens", 180}, {"output_tokens", 40}}));
  return FakeReply::stream(chunks).pacedBetween(std::chrono::milliseconds(40),
                                                std::chrono::milliseconds(120));
}

// A route's "stream" text as a model streams it, then its "usage" (input and output tokens).
FakeReply streamedText(const QJsonObject& route) {
  QList<QByteArray> chunks;
  for (const QString& token : tokens(route.value(QStringLiteral("stream")).toString()))
    chunks.append(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}));
  const QJsonArray usage = route.value(QStringLiteral("usage")).toArray();
  if (usage.size() == 2)
    chunks.append(sseChunk({{QStringLiteral("type"), "usage"},
                            {"input_tokens", usage.at(0).toInt()},
                            {"output_tokens", usage.at(1).toInt()}}));
  return FakeReply::stream(chunks).pacedBetween(std::chrono::milliseconds(20),
                                                std::chrono::milliseconds(60));
}

// A server deck task's life: queued, written page by page, finished with a small deck.
QJsonObject presentationTask(const QString& status, int progress, const QString& session) {
  return QJsonObject{{QStringLiteral("task_id"), QStringLiteral("demo-deck-1")},
                     {QStringLiteral("session_id"), session},
                     {QStringLiteral("title"), QStringLiteral("演示文稿")},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("progress"), progress},
                     {QStringLiteral("page_count"), 3},
                     {QStringLiteral("style"), QStringLiteral("swiss")},
                     {QStringLiteral("has_deck"), status == QLatin1String("succeeded")},
                     {QStringLiteral("created_at"), QStringLiteral("2026-01-05T09:00:00Z")}};
}

FakeReply presentationTaskReply(const RecordedRequest& request, const QString& session) {
  const auto event = [](const QJsonObject& object) { return "data: " + compact(object) + "\n"; };
  if (request.path.endsWith(QStringLiteral("/events")))
    return FakeReply::stream(
               {event({{"type", "queue"}, {"position", 1}}),
                event({{"type", "queue"}, {"position", QJsonValue::Null}}),
                event({{"type", "state"}, {"task", presentationTask("processing", 10, session)}}),
                event({{"type", "progress"}, {"msg", "正在规划大纲…"}, {"pct", 35}}),
                event({{"type", "progress"}, {"msg", "正在排版第 2 页…"}, {"pct", 70}}),
                event({{"type", "state"}, {"task", presentationTask("succeeded", 100, session)}})})
        .pacedBy(std::chrono::milliseconds(700));
  if (request.path.endsWith(QStringLiteral("/deck")))
    return FakeReply::raw(
        200,
        "<!doctype html><html><body><section class=\"bslide\"><h1>演示文稿</h1>"
        "</section><section class=\"bslide\"><h2>要点</h2></section></body></html>",
        "text/html; charset=utf-8");
  // An uploaded deck becomes the demo's one task.
  if (request.path.endsWith(QStringLiteral("/import")))
    return FakeReply::json(
        QJsonObject{{QStringLiteral("ok"), true},
                    {QStringLiteral("task"), presentationTask("succeeded", 100, session)}});
  if (request.path.endsWith(QStringLiteral("/cancel")))
    return FakeReply::json(QJsonObject{{QStringLiteral("outcome"), QStringLiteral("canceled")}});
  return FakeReply::json(
      QJsonObject{{QStringLiteral("task"), presentationTask("succeeded", 100, session)}});
}

// The first line of `text` that holds anything, cut to `length` characters: how the service
// titles a conversation by its first question and sums up its last answer.
QString firstLine(const QString& text, qsizetype length) {
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    if (trimmed.size() <= length) return trimmed;
    // A surrogate pair stays whole.
    const qsizetype cut = trimmed.at(length - 1).isHighSurrogate() ? length - 1 : length;
    return trimmed.left(cut) + QStringLiteral("…");
  }
  return {};
}

QString nowText() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// A message's time, to the millisecond: an answer a second or less after its question still
// took a time.
QString messageTimeNow() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// What one chunk of a reply's stream puts into the history once it went out: text of the
// answer, a piece of its activity log (text and thinking join the entry before of their kind),
// or an entry of its own (a card, a tool call).
struct SentPiece {
  QString answer;
  QString loggedType;
  QString logged;
  QJsonObject entry;
};

void logActivity(QJsonArray& activity, const QString& type, const QString& content) {
  if (!activity.isEmpty()) {
    QJsonObject last = activity.last().toObject();
    if (last.value(QStringLiteral("type")).toString() == type && type != u"tool_result") {
      last.insert(QStringLiteral("content"),
                  last.value(QStringLiteral("content")).toString() + content);
      activity.replace(activity.size() - 1, last);
      return;
    }
  }
  activity.append(QJsonObject{{QStringLiteral("type"), type}, {"content", content}});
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
  void installPresentation();

  QJsonArray sessionRows() const;
  QJsonArray withLiveSessions(const QJsonArray& scenarioRows) const;
  void recordQuestion(const QString& sessionId, const QJsonObject& body);
  // The pieces [from, to) of the answer `answerId` went out: its row takes them (made with the
  // first that holds anything). Saved to the state file only when `save`.
  void recordSent(const QString& sessionId, const QString& answerId, const QList<SentPiece>& pieces,
                  qsizetype from, qsizetype to, bool save);
  // The round's times as it streams: a tool call's start and duration in its activity entry
  // (`entry`, or -1 for the answer itself, which takes the time its stream ended).
  void stampRound(const QString& sessionId, const QString& answerId, qsizetype entry,
                  qint64 startedAtMs, qint64 durationMs);
  // The sessions the app made and changed, kept in `stateFile` between runs (callers hold
  // `liveMutex`); a file that cannot be read starts the demo afresh.
  void loadLive();
  void saveLive() const;
  FakeReply historyReply(const RecordedRequest& request) const;
  FakeReply turnReply(const RecordedRequest& request);
  QJsonObject chooseReply(const QJsonObject& body) const;
  std::optional<FakeReply> moduleReply(const QJsonObject& body) const;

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
  QByteArray updateKey;
  // The scripted rows' times count back from the first start over the state file (else this
  // one's), so they stand still across reloads and relaunches, and the conversations made since
  // stay above them.
  QDateTime startedAt = QDateTime::currentDateTimeUtc();
  QString stateFile;
  // The app's skills folder, where the skill creator's agent writes; none leaves it untouched.
  QString skillsFolder;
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

  // What the app changed while the service ran, by session id: the sessions it created, and
  // the rounds, titles and removals of any session.
  struct LiveSession {
    bool created = false;
    bool deleted = false;
    QString title;
    QString lastMessage;
    QString createdAt;
    QString updatedAt;
    QJsonValue containerId;
    QJsonValue agentId;  // the expert the session was started with
    // Rows the rounds added, oldest first.
    QJsonArray messages;

    QJsonObject toJson() const {
      return {{QStringLiteral("created"), created},
              {QStringLiteral("deleted"), deleted},
              {QStringLiteral("title"), title},
              {QStringLiteral("last_message"), lastMessage},
              {QStringLiteral("created_at"), createdAt},
              {QStringLiteral("updated_at"), updatedAt},
              {QStringLiteral("container_id"), containerId},
              {QStringLiteral("agent_id"), agentId},
              {QStringLiteral("messages"), messages}};
    }
    static LiveSession fromJson(const QJsonObject& json) {
      LiveSession session;
      session.created = json.value(QStringLiteral("created")).toBool();
      session.deleted = json.value(QStringLiteral("deleted")).toBool();
      session.title = json.value(QStringLiteral("title")).toString();
      session.lastMessage = json.value(QStringLiteral("last_message")).toString();
      session.createdAt = json.value(QStringLiteral("created_at")).toString();
      session.updatedAt = json.value(QStringLiteral("updated_at")).toString();
      session.containerId = json.value(QStringLiteral("container_id"));
      session.agentId = json.value(QStringLiteral("agent_id"));
      session.messages = json.value(QStringLiteral("messages")).toArray();
      return session;
    }

    // The scenario's row with what changed laid over it.
    void applyTo(QJsonObject& row) const {
      if (!title.isEmpty()) row.insert(QStringLiteral("title"), title);
      if (!lastMessage.isEmpty()) row.insert(QStringLiteral("last_message"), lastMessage);
      if (!createdAt.isEmpty()) row.insert(QStringLiteral("created_at"), createdAt);
      if (!updatedAt.isEmpty()) row.insert(QStringLiteral("updated_at"), updatedAt);
      if (containerId.isString()) row.insert(QStringLiteral("container_id"), containerId);
      if (agentId.isString()) row.insert(QStringLiteral("agent_id"), agentId);
    }
  };
  mutable std::mutex liveMutex;
  QHash<QString, LiveSession> live;
  // Pushed tasks already sent: each goes out once, however often the app registers.
  QSet<QString> pushedTasks;
  // The push connections whose later frames are armed.
  QSet<qsizetype> armedConnections;
  QHash<QString, int> qrPolls;
  std::atomic<int> nextId{1};
  // Today's billed calls of earlier runs over the state file, so the quota does not refill at
  // each relaunch.
  std::atomic<qsizetype> billedBefore{0};
  // Numbers of the sessions the app creates; kept with the state, so an id is never given twice.
  int nextSessionNumber = 1;

  // The persona's local folders: the bindings made by the app and, per binding, the digest of
  // each file the service holds.
  void installPersonaFolders();
  // Keeps the persona's folders in the state file; called without `personaMutex` held.
  void savePersona() {
    const std::lock_guard lock(liveMutex);
    saveLive();
  }
  mutable std::mutex personaMutex;
  QJsonArray personaBindings;
  QHash<QString, QHash<QString, QString>> personaCopies;
};

DemoService::DemoService(const QJsonObject& scenario, QString folder)
    : d(std::make_unique<Impl>(scenario, std::move(folder))) {}

DemoService::~DemoService() = default;

void DemoService::setStateFile(const QString& path) {
  d->stateFile = path;
  const std::lock_guard lock(d->liveMutex);
  d->loadLive();
}

void DemoService::Impl::loadLive() {
  if (stateFile.isEmpty()) return;
  QFile file(stateFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  const QJsonObject sessions = root.value(QStringLiteral("sessions")).toObject();
  for (auto it = sessions.begin(); it != sessions.end(); ++it)
    live.insert(it.key(), LiveSession::fromJson(it.value().toObject()));
  const QDateTime since =
      QDateTime::fromString(root.value(QStringLiteral("scripted_since")).toString(), Qt::ISODate);
  if (since.isValid() && since <= startedAt) startedAt = since;
  nextSessionNumber = std::max(1, root.value(QStringLiteral("next_session")).toInt(1));
  if (root.value(QStringLiteral("usage_day")).toString() ==
      QDate::currentDate().toString(Qt::ISODate))
    billedBefore = root.value(QStringLiteral("billed_calls")).toInteger();
  nextId = std::max(int(nextId), root.value(QStringLiteral("next_id")).toInt(1));
  const std::lock_guard persona(personaMutex);
  personaBindings = root.value(QStringLiteral("persona_bindings")).toArray();
  const QJsonObject copies = root.value(QStringLiteral("persona_copies")).toObject();
  for (auto it = copies.begin(); it != copies.end(); ++it) {
    const QJsonObject files = it.value().toObject();
    for (auto file = files.begin(); file != files.end(); ++file)
      personaCopies[it.key()].insert(file.key(), file.value().toString());
  }
}

void DemoService::Impl::saveLive() const {
  if (stateFile.isEmpty()) return;
  QJsonObject sessions;
  for (auto it = live.cbegin(); it != live.cend(); ++it) sessions.insert(it.key(), it->toJson());
  QJsonObject state{
      {QStringLiteral("sessions"), sessions},
      {QStringLiteral("next_session"), nextSessionNumber},
      {QStringLiteral("next_id"), int(nextId)},
      {QStringLiteral("scripted_since"), startedAt.toString(Qt::ISODate)},
      {QStringLiteral("usage_day"), QDate::currentDate().toString(Qt::ISODate)},
      {QStringLiteral("billed_calls"), billedBefore + DemoServiceAreas::billedCalls(fake)}};
  {
    // The folders bound on the persona page stay bound across a relaunch, with what was sent.
    const std::lock_guard persona(personaMutex);
    QJsonObject copies;
    for (auto it = personaCopies.cbegin(); it != personaCopies.cend(); ++it) {
      QJsonObject files;
      for (auto file = it->cbegin(); file != it->cend(); ++file) files.insert(file.key(), *file);
      copies.insert(it.key(), files);
    }
    state.insert(QStringLiteral("persona_bindings"), personaBindings);
    state.insert(QStringLiteral("persona_copies"), copies);
  }
  const QByteArray bytes = compact(state);
  // QSaveFile's commit can report success after its buffered flush failed: every step is checked,
  // and a failed one keeps the file of the previous run.
  QSaveFile file(stateFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
      file.error() != QFileDevice::NoError) {
    file.cancelWriting();
    return;
  }
  file.commit();
}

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
  QJsonObject scenario = document.object();
  // A scenario may be another one with some changes: "extends" names that one's file, beside
  // this one; its own routes come after the other's (the newest route answers), and its other
  // keys replace the other's.
  const QString extends = scenario.take(QStringLiteral("extends")).toString();
  if (extends.isEmpty()) return scenario;
  static thread_local int depth = 0;
  if (depth >= 4) {
    if (error) *error = QStringLiteral("%1 extends scenarios too deeply").arg(path);
    return {};
  }
  ++depth;
  QJsonObject base = readScenario(QFileInfo(path).dir().filePath(extends), error);
  --depth;
  if (base.isEmpty()) return {};
  QJsonArray routes = base.value(QStringLiteral("routes")).toArray();
  for (const QJsonValue& route : scenario.take(QStringLiteral("routes")).toArray())
    routes.append(route);
  for (auto it = scenario.constBegin(); it != scenario.constEnd(); ++it)
    base.insert(it.key(), it.value());
  base.insert(QStringLiteral("routes"), routes);
  return base;
}

void DemoService::setSkillsFolder(const QString& path) {
  d->skillsFolder = path;
}

void DemoService::setUpdateKey(const QByteArray& privateKeyPem) {
  d->updateKey = privateKeyPem;
}

QString DemoService::updatePublicKey(const QByteArray& privateKeyPem) {
  return DemoServiceAreas::updatePublicKey(privateKeyPem);
}

bool DemoService::start() {
  if (!d->fake.start()) return false;
  d->installRoutes();
  return true;
}

QString DemoService::baseURL() const {
  return d->fake.baseURL();
}

int DemoService::startTls() {
  return d->fake.startTls();
}

QString DemoService::tlsCertificateSpki() {
  return FakeService::tlsCertificateSpki();
}

QString DemoService::webSocketURL() const {
  return d->fake.webSocketURL();
}

void DemoService::Impl::installRoutes() {
  // Anything the scenario does not name gets an empty success, so that a screen the demo does
  // not script shows empty rather than failing; a web page gets a page saying which it is.
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"})
    fake.on(method, QStringLiteral("/*"), FakeReply::envelope());
  fake.on("GET", QStringLiteral("/*"), [this](const RecordedRequest& request) {
    if (!asksForPage(request)) return FakeReply::envelope();
    return DemoServiceAreas::bridgePage(request.path, fake.baseURL())
        .value_or(standInPage(request.path));
  });
  installSignIn();
  installSessions();
  installChat();
  installPush();
  installPresentation();
  installPersonaFolders();
  DemoServiceAreas::installVoice(fake);
  DemoServiceAreas::installPageAssets(fake);
  DemoServiceAreas::installSceneHall(fake, scenario);
  DemoServiceAreas::installUsage(fake, [this] { return billedBefore.load(); });
  DemoServiceAreas::installDecks(fake, scenario);
  DemoServiceAreas::installKnowledge(fake, scenario);
  // The scenario's own routes come last: the newest route answers.
  const QByteArray quotedFolder = QJsonDocument(QJsonArray{folder}).toJson(QJsonDocument::Compact);
  const QByteArray folderInJson = quotedFolder.mid(2, quotedFolder.size() - 4);
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    // A feature chat's answers are streamed by turnReply, not served as plain routes.
    if (value.toObject().contains(QStringLiteral("business_module"))) continue;
    // "{{base}}" in a reply stands for this service's address, as in a call's input, and
    // "{{folder}}" for the demo's folder of this machine.
    const QJsonObject route =
        QJsonDocument::fromJson(compact(value.toObject())
                                    .replace("{{base}}", fake.baseURL().toUtf8())
                                    .replace("{{folder}}", folderInJson))
            .object();
    const QString action = route.value(QStringLiteral("action")).toString();
    const FakeService::Responder responder = DemoServiceRoutes::cycling(route, replyOf);
    if (!action.isEmpty()) {
      fake.onAction(action, responder);
    } else {
      fake.on(route.value(QStringLiteral("method")).toString(QStringLiteral("GET")).toLatin1(),
              route.value(QStringLiteral("path")).toString(), responder);
    }
  }
  // Routes with a state of their own, seeded from the scenario's.
  DemoServiceKeys::install(fake, scenario);
  DemoServicePatterns::install(fake, scenario);
  DemoServiceAreas::installProjects(fake, scenario, folder, [this] { return sessionRows(); });
  DemoServiceAreas::installExpense(fake, scenario);
  DemoServiceAreas::installInbox(fake, scenario);
  DemoServiceAreas::installUpdates(fake, scenario, updateKey);
  DemoServiceAreas::installUploads(fake);
  DemoServiceAreas::installSceneHallSearch(fake, scenario);
}

void DemoService::Impl::installPersonaFolders() {
  const QString prefix = QStringLiteral("/client/persona/local/bindings");
  fake.on("GET", prefix, [this](const RecordedRequest&) {
    const std::lock_guard lock(personaMutex);
    return FakeReply::envelope(QJsonObject{{QStringLiteral("bindings"), personaBindings},
                                           {QStringLiteral("maxFileMb"), 20}});
  });
  fake.on("POST", prefix, [this](const RecordedRequest& request) {
    const QString root = request.json().value(QStringLiteral("root_path")).toString();
    QJsonObject binding;
    {
      const std::lock_guard lock(personaMutex);
      for (const QJsonValue& known : std::as_const(personaBindings))
        if (known.toObject().value(QStringLiteral("rootPath")).toString() == root)
          return FakeReply::envelope(known);
      binding = QJsonObject{{QStringLiteral("bindingId"), nextId++},
                            {QStringLiteral("rootPath"), root},
                            {QStringLiteral("status"), QStringLiteral("active")},
                            {QStringLiteral("isThisDevice"), true}};
      personaBindings.append(binding);
    }
    savePersona();
    return FakeReply::envelope(binding);
  });
  // A plan asks for every reported file whose content the copy does not hold yet.
  fake.on("POST", prefix + QStringLiteral("/*"), [this](const RecordedRequest& request) {
    const QString id = request.path.section(QLatin1Char('/'), 5, 5);
    const QJsonObject body = request.json();
    QJsonArray upload;
    {
      const std::lock_guard lock(personaMutex);
      QHash<QString, QString>& copy = personaCopies[id];
      for (const QJsonValue& value : body.value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("rel_path")).toString();
        if (copy.value(path) != file.value(QStringLiteral("sha256")).toString())
          upload.append(QJsonObject{{QStringLiteral("rel_path"), path}});
      }
      for (const QJsonValue& removed : body.value(QStringLiteral("removed")).toArray())
        copy.remove(removed.toString());
    }
    savePersona();
    return FakeReply::envelope(QJsonObject{{QStringLiteral("status"), QStringLiteral("active")},
                                           {QStringLiteral("upload"), upload}});
  });
  fake.on("PUT", prefix + QStringLiteral("/*"), [this](const RecordedRequest& request) {
    const QString id = request.path.section(QLatin1Char('/'), 5, 5);
    const QString path =
        request.query.queryItemValue(QStringLiteral("rel_path"), QUrl::FullyDecoded);
    {
      const std::lock_guard lock(personaMutex);
      personaCopies[id].insert(
          path, QString::fromLatin1(
                    QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex()));
    }
    savePersona();
    return FakeReply::envelope(QJsonObject{{QStringLiteral("ok"), true}});
  });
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
  const QDateTime now = startedAt;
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
  return withLiveSessions(rows);
}

// The created sessions joined to the scenario's, changes laid over, the last used first.
QJsonArray DemoService::Impl::withLiveSessions(const QJsonArray& scenarioRows) const {
  QList<QJsonObject> rows;
  {
    const std::lock_guard lock(liveMutex);
    for (const QJsonValue& value : scenarioRows) {
      QJsonObject row = value.toObject();
      const auto found = live.constFind(row.value(QStringLiteral("id")).toString());
      if (found != live.cend()) {
        if (found->deleted) continue;
        found->applyTo(row);
      }
      rows.append(row);
    }
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
      if (!it->created || it->deleted) continue;
      QJsonObject row{{QStringLiteral("id"), it.key()}};
      it->applyTo(row);
      rows.append(row);
    }
  }
  // The times are UTC in one format, so their text sorts as they do.
  std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return a.value(QStringLiteral("updated_at")).toString() >
           b.value(QStringLiteral("updated_at")).toString();
  });
  QJsonArray sorted;
  for (const QJsonObject& row : rows) sorted.append(row);
  return sorted;
}

// A round of the app's: its question joins the session's history, the session moves up the
// list, and a new session takes its title from the first question. The answer joins it as its
// stream goes out (recordSent): a round cut on its way keeps what was sent of it, no more.
void DemoService::Impl::recordQuestion(const QString& sessionId, const QJsonObject& body) {
  if (sessionId.isEmpty()) return;
  const QString now = nowText();
  const std::lock_guard lock(liveMutex);
  LiveSession& session = live[sessionId];
  // A confirmed card's continuation goes on with the round before; it asks nothing new.
  const QString question =
      body.contains(QStringLiteral("confirm_continuation")) ? QString() : lastUserText(body);
  if (!question.isEmpty()) {
    session.messages.append(
        QJsonObject{{QStringLiteral("msg_id"), QStringLiteral("u-%1").arg(nextId++)},
                    {QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), question},
                    {QStringLiteral("created_at"), messageTimeNow()}});
    if (session.created && (session.title.isEmpty() || session.title == QStringLiteral("新对话")))
      session.title = firstLine(question, 20);
  }
  session.updatedAt = now;
  saveLive();
}

void DemoService::Impl::recordSent(const QString& sessionId, const QString& answerId,
                                   const QList<SentPiece>& pieces, qsizetype from, qsizetype to,
                                   bool save) {
  if (sessionId.isEmpty()) return;
  to = std::min(to, pieces.size());
  const std::lock_guard lock(liveMutex);
  LiveSession& session = live[sessionId];
  qsizetype at = session.messages.size() - 1;
  while (at >= 0 &&
         session.messages.at(at).toObject().value(QStringLiteral("msg_id")).toString() != answerId)
    --at;
  bool changed = false;
  for (qsizetype i = from; i < to; ++i) {
    const SentPiece& piece = pieces.at(i);
    if (piece.answer.isEmpty() && piece.loggedType.isEmpty() && piece.entry.isEmpty()) continue;
    if (at < 0) {
      session.messages.append(QJsonObject{{QStringLiteral("msg_id"), answerId},
                                          {QStringLiteral("role"), QStringLiteral("assistant")},
                                          {QStringLiteral("content"), QString()},
                                          {QStringLiteral("created_at"), messageTimeNow()}});
      at = session.messages.size() - 1;
    }
    QJsonObject row = session.messages.at(at).toObject();
    if (!piece.answer.isEmpty())
      row.insert(QStringLiteral("content"),
                 row.value(QStringLiteral("content")).toString() + piece.answer);
    // The round's thinking, tool calls and text in the order they streamed, as the real
    // history keeps them.
    if (!piece.loggedType.isEmpty() || !piece.entry.isEmpty()) {
      QJsonArray activity = row.value(QStringLiteral("thinking_steps")).toArray();
      if (piece.entry.isEmpty()) {
        logActivity(activity, piece.loggedType, piece.logged);
      } else {
        activity.append(piece.entry);
      }
      row.insert(QStringLiteral("thinking_steps"), activity);
    }
    session.messages.replace(at, row);
    changed = true;
  }
  if (changed && at >= 0) {
    const QString answer =
        session.messages.at(at).toObject().value(QStringLiteral("content")).toString();
    if (!answer.isEmpty()) session.lastMessage = firstLine(answer, 40);
  }
  if (save) saveLive();
}

void DemoService::Impl::stampRound(const QString& sessionId, const QString& answerId,
                                   qsizetype entry, qint64 startedAtMs, qint64 durationMs) {
  const std::lock_guard lock(liveMutex);
  const auto session = live.find(sessionId);
  if (session == live.end()) return;
  for (qsizetype i = 0; i < session->messages.size(); ++i) {
    QJsonObject row = session->messages.at(i).toObject();
    if (row.value(QStringLiteral("msg_id")).toString() != answerId) continue;
    if (entry < 0) {
      row.insert(QStringLiteral("created_at"), messageTimeNow());
    } else {
      QJsonArray steps = row.value(QStringLiteral("thinking_steps")).toArray();
      if (entry >= steps.size()) return;
      QJsonObject step = steps.at(entry).toObject();
      step.insert(QStringLiteral("started_at_ms"), startedAtMs);
      step.insert(QStringLiteral("duration_ms"), durationMs);
      steps.replace(entry, step);
      row.insert(QStringLiteral("thinking_steps"), steps);
    }
    session->messages.replace(i, row);
    saveLive();
    return;
  }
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
  QJsonArray added;
  bool created = false;
  {
    const std::lock_guard lock(liveMutex);
    const auto found = live.constFind(sessionId);
    if (found != live.cend()) {
      added = found->messages;
      created = found->created;
    }
  }
  // A session the app created starts empty; the scenario's share its history.
  const QJsonArray history = created ? QJsonArray()
                             : sessionId == QLatin1String("demo-long")
                                 ? longHistory(sessions.value(QStringLiteral("long_session"))
                                                   .toObject()
                                                   .value(QStringLiteral("messages"))
                                                   .toInt())
                                 : sessions.value(QStringLiteral("history")).toArray();
  const int page = std::max(1, request.query.queryItemValue(QStringLiteral("page")).toInt());
  const int size = std::max(1, request.query.queryItemValue(QStringLiteral("size")).toInt());
  // Forty seconds apart, the newest an hour ago.
  const QDateTime start = startedAt.addSecs(-3600 - qint64(history.size()) * 40);
  // Newest first, as the app asks ("order=desc").
  const qsizetype total = history.size() + added.size();
  QJsonArray rows;
  for (qsizetype i = total - 1 - qsizetype(page - 1) * size; i >= 0 && rows.size() < size; --i) {
    if (i >= history.size()) {
      rows.append(added.at(i - history.size()));
      continue;
    }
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
  // The session's whole count, as the service sends it: the app pages by it.
  return FakeReply::json(rows).withHeader("X-Total-Count", QByteArray::number(total));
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
  fake.on("POST", QStringLiteral("/api/native/sessions"), [this](const RecordedRequest& request) {
    const QJsonObject body = request.json();
    LiveSession session;
    session.created = true;
    session.title = body.value(QStringLiteral("title")).toString(QStringLiteral("新对话"));
    session.createdAt = session.updatedAt = nowText();
    session.containerId = body.value(QStringLiteral("container_id"));
    session.agentId = body.value(QStringLiteral("agent_id"));
    const std::lock_guard lock(liveMutex);
    // Never an id given before, in this run or an earlier one of the same profile.
    QString id;
    do {
      id = QStringLiteral("new-%1").arg(nextSessionNumber++);
    } while (live.contains(id));
    QJsonObject row{{QStringLiteral("id"), id}};
    session.applyTo(row);
    live.insert(id, session);
    saveLive();
    return FakeReply::json(row);
  });
  // Renames and moves stay; model changes are accepted as they come.
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"),
          [this](const RecordedRequest& request) {
            const QJsonObject body = request.json();
            const std::lock_guard lock(liveMutex);
            LiveSession& session = live[request.path.section(QLatin1Char('/'), 4, 4)];
            if (!body.value(QStringLiteral("title")).toString().trimmed().isEmpty())
              session.title = body.value(QStringLiteral("title")).toString();
            if (body.contains(QStringLiteral("container_id")))
              session.containerId = body.value(QStringLiteral("container_id"));
            saveLive();
            return FakeReply::json(QJsonObject{});
          });
  fake.on("DELETE", QStringLiteral("/api/native/sessions/*"),
          [this](const RecordedRequest& request) {
            const std::lock_guard lock(liveMutex);
            live[request.path.section(QLatin1Char('/'), 4, 4)].deleted = true;
            saveLive();
            return FakeReply::json(QJsonObject{});
          });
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

// A feature chat's turn ("business_module" other than the main chat's): the scenario's route of
// that module whose keywords the last user text holds, else its route without keywords, streamed
// as chunks and one usage event; none when the scenario has no route for the module.
std::optional<FakeReply> DemoService::Impl::moduleReply(const QJsonObject& body) const {
  const QString module = body.value(QStringLiteral("business_module")).toString();
  if (module.isEmpty()) return std::nullopt;
  const QString text = lastUserText(body);
  std::optional<QJsonObject> chosen;
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    const QJsonObject route = value.toObject();
    if (route.value(QStringLiteral("business_module")).toString() != module) continue;
    const QJsonArray keywords = route.value(QStringLiteral("keywords")).toArray();
    if (keywords.isEmpty() && !chosen) chosen = route;
    for (const QJsonValue& keyword : keywords)
      if (text.contains(keyword.toString(), Qt::CaseInsensitive)) return streamedText(route);
  }
  if (!chosen) return std::nullopt;
  return streamedText(*chosen);
}

// A turn's reply: the steps of the chosen script as events of a few characters each, paced like
// a model's stream. A tool step pushes the call to the app and holds the stream until the app
// posts its result.
FakeReply DemoService::Impl::turnReply(const RecordedRequest& request) {
  const QJsonObject body = request.json();
  if (body.keys() == QStringList{QStringLiteral("messages")})
    return DemoServiceSkills::creatorReply(lastUserText(body), skillsFolder);
  if (body.value(QStringLiteral("business_module")).toString() == QLatin1String("ppt"))
    return presentationReply(body);
  if (std::optional<FakeReply> streamed = moduleReply(body)) return *streamed;
  const QString sessionId = body.value(QStringLiteral("session_id")).toString();
  const QJsonObject script = chooseReply(body);

  QList<QByteArray> chunks;
  // What each chunk puts into the history once it went out: the answer's text, and its
  // thinking, tool calls and cards in stream order. `activity` is the whole log, for the
  // places of its entries.
  QList<SentPiece> pieces;
  QJsonArray activity;
  const auto add = [&chunks, &pieces](const QByteArray& chunk, SentPiece piece = {}) {
    chunks.append(chunk);
    pieces.append(std::move(piece));
  };
  // The chunk that waits for each pushed call, and the call's frame.
  QList<std::pair<qsizetype, QJsonObject>> calls;
  // Each tool call's activity entry with the chunk of its call and the one after its result
  // (which goes out once the app answered the call).
  struct TimedCall {
    qsizetype entry;
    qsizetype callChunk;
    qsizetype afterResultChunk;
  };
  QList<TimedCall> timedCalls;
  for (const QJsonValue& value : script.value(QStringLiteral("steps")).toArray()) {
    const QJsonObject step = value.toObject();
    if (step.contains(QStringLiteral("text"))) {
      for (const QString& token : tokens(step.value(QStringLiteral("text")).toString()))
        add(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}),
            {.answer = token, .loggedType = QStringLiteral("text"), .logged = token});
      logActivity(activity, QStringLiteral("text"), step.value(QStringLiteral("text")).toString());
    } else if (step.contains(QStringLiteral("generated_chunks"))) {
      for (const QString& token :
           generatedTokens(step.value(QStringLiteral("generated_chunks")).toInt()))
        add(sseChunk({{QStringLiteral("type"), "chunk"}, {"content", token}}), {.answer = token});
    } else if (step.contains(QStringLiteral("thinking"))) {
      for (const QString& token : tokens(step.value(QStringLiteral("thinking")).toString()))
        add(sseChunk({{QStringLiteral("type"), "thinking"}, {"content", token}}),
            {.loggedType = QStringLiteral("thinking"), .logged = token});
      logActivity(activity, QStringLiteral("thinking"),
                  step.value(QStringLiteral("thinking")).toString());
    } else if (step.contains(QStringLiteral("event"))) {
      QJsonObject event = step.value(QStringLiteral("event")).toObject();
      SentPiece piece;
      // Every card is a request of its own, with a handle of its own, as the service mints.
      if (event.value(QStringLiteral("type")).toString() == QLatin1String("confirm_action")) {
        event.insert(QStringLiteral("handle_id"),
                     event.value(QStringLiteral("handle_id")).toString() + u'-' +
                         QUuid::createUuid().toString(QUuid::Id128).left(12));
        // The history keeps the card where it streamed, as the service's rows carry it.
        activity.append(event);
        piece.entry = event;
      }
      add(sseChunk(event), piece);
    } else if (step.contains(QStringLiteral("tool"))) {
      // "{{base}}" in a call's input stands for this service's address (its port is new each run).
      const QJsonObject tool =
          QJsonDocument::fromJson(compact(step.value(QStringLiteral("tool")).toObject())
                                      .replace("{{base}}", fake.baseURL().toUtf8()))
              .object();
      const QString toolId = QStringLiteral("tool-%1").arg(nextId++);
      const QString toolName = tool.value(QStringLiteral("tool_name")).toString();
      timedCalls.append({activity.size(), chunks.size(), chunks.size() + 2});
      const QJsonObject entry{{QStringLiteral("type"), "tool_call"},
                              {"tool_id", toolId},
                              {"tool_name", toolName},
                              {"tool_input", tool.value(QStringLiteral("tool_input"))},
                              {"display_summary", tool.value(QStringLiteral("summary"))}};
      add(sseChunk({{QStringLiteral("type"), "tool_call"},
                    {"tool_id", toolId},
                    {"tool_name", toolName},
                    {"tool_input", tool.value(QStringLiteral("tool_input"))}}),
          {.entry = entry});
      calls.append(
          {chunks.size(), QJsonObject{{QStringLiteral("type"), "tool_invoke"},
                                      {"request_id", QStringLiteral("req-%1").arg(nextId++)},
                                      {"session_id", sessionId},
                                      {"tool_name", toolName},
                                      {"tool_input", tool.value(QStringLiteral("tool_input"))}}});
      add(sseChunk({{QStringLiteral("type"), "tool_result"},
                    {"tool_use_id", toolId},
                    {"content", "ok"},
                    {"display_summary", tool.value(QStringLiteral("summary"))}}));
      activity.append(entry);
    }
  }
  const QString answerId = QStringLiteral("srv-%1").arg(nextId++);
  const qsizetype doneChunk = chunks.size();
  add(sseChunk({{QStringLiteral("type"), "done"}, {"msg_id", answerId}}));
  recordQuestion(sessionId, body);

  // A model's pace unless the script sets its own (a benchmark's fast stream).
  const QJsonArray pace = script.value(QStringLiteral("pace_ms")).toArray();
  FakeReply reply = FakeReply::stream(chunks).pacedBetween(
      std::chrono::milliseconds(pace.size() == 2 ? pace.at(0).toInt() : 20),
      std::chrono::milliseconds(pace.size() == 2 ? pace.at(1).toInt() : 60));
  // The history keeps what went out, chunk by chunk (a chunk is asked for once the one before
  // was written), and the times the round took, as the service's rows do: each call's start
  // and duration, and the answer's time once all of it went out, the mark of a whole answer.
  // A stream cut on its way keeps what was written before it broke, and no such mark.
  auto recorded = std::make_shared<qsizetype>(0);
  const auto sentUpTo = [this, sessionId, answerId, pieces, recorded](qsizetype written,
                                                                      bool save) {
    const qsizetype to = std::max(*recorded, written);
    if (to > *recorded || save) recordSent(sessionId, answerId, pieces, *recorded, to, save);
    *recorded = to;
  };
  reply.afterStream = [sentUpTo](qsizetype written) { sentUpTo(written, true); };
  auto callStarts = std::make_shared<QHash<qsizetype, qint64>>();
  const auto stampTimes = [this, sessionId, answerId, timedCalls, doneChunk, callStarts,
                           sentUpTo](qsizetype index) {
    sentUpTo(index, false);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (index == doneChunk) stampRound(sessionId, answerId, -1, 0, 0);
    for (const TimedCall& call : timedCalls) {
      if (index == call.callChunk) callStarts->insert(call.entry, now);
      if (index == call.afterResultChunk && callStarts->contains(call.entry))
        stampRound(sessionId, answerId, call.entry, callStarts->value(call.entry),
                   now - callStarts->value(call.entry));
    }
  };
  if (calls.isEmpty()) {
    reply.beforeChunk = stampTimes;
    return reply;
  }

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
  reply.beforeChunk = [this, calls, stampTimes](qsizetype index) {
    stampTimes(index);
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

void DemoService::Impl::installPresentation() {
  // The session of the last created task, so that its events and deck name it.
  auto session = std::make_shared<QString>();
  fake.on("POST", QStringLiteral("/api/ppt/tasks"),
          [this, session](const RecordedRequest& request) {
            const std::lock_guard lock(mutex);
            *session = request.json().value(QStringLiteral("session_id")).toString();
            return FakeReply::json(
                QJsonObject{{QStringLiteral("ok"), true},
                            {QStringLiteral("task_id"), QStringLiteral("demo-deck-1")}});
          });
  fake.on("GET", QStringLiteral("/api/ppt/tasks"), [this, session](const RecordedRequest&) {
    const std::lock_guard lock(mutex);
    QJsonArray tasks;
    if (!session->isEmpty()) tasks.append(presentationTask("succeeded", 100, *session));
    return FakeReply::json(
        QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("tasks"), tasks}});
  });
  fake.on("GET", QStringLiteral("/api/ppt/tasks/*"),
          [this, session](const RecordedRequest& request) {
            const std::lock_guard lock(mutex);
            return presentationTaskReply(request, *session);
          });
  fake.on("POST", QStringLiteral("/api/ppt/tasks/*"),
          [this, session](const RecordedRequest& request) {
            const std::lock_guard lock(mutex);
            return presentationTaskReply(request, *session);
          });
}

void DemoService::Impl::installPush() {
  const QJsonObject push = scenario.value(QStringLiteral("push")).toObject();
  const QJsonArray onRegister = push.value(QStringLiteral("on_register")).toArray();
  const QJsonArray later = push.value(QStringLiteral("later")).toArray();
  fake.onWebSocketFrameOf([this, onRegister, later](qsizetype connection, const QString& text) {
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    QStringList answers;
    if (frame.value(QStringLiteral("type")).toString() != QLatin1String("register")) return answers;
    for (const QJsonValue& value : onRegister)
      answers.append(QString::fromUtf8(compact(value.toObject())));
    // The app registers again at every ping; the later frames are armed at a connection's
    // first register only, so each goes out once on it.
    {
      const std::lock_guard lock(mutex);
      if (armedConnections.contains(connection)) return answers;
      armedConnections.insert(connection);
    }
    // Frames that come a while after the app registered: a pushed task, a list update.
    for (const QJsonValue& value : later) {
      const QJsonObject entry = value.toObject();
      const QJsonObject frame = entry.value(QStringLiteral("frame")).toObject();
      const QString pushed = QString::fromUtf8(compact(frame));
      const QString taskId = frame.value(QStringLiteral("type")).toString() == QLatin1String("task")
                                 ? frame.value(QStringLiteral("task_id")).toString()
                                 : QString();
      QTimer::singleShot(entry.value(QStringLiteral("after_ms")).toInt(), &context,
                         [this, pushed, taskId, connection] {
                           // A connection gone by now leaves its frames to the next one's
                           // own timers: a task sent into it would be used up unseen.
                           const QList<RecordedWebSocket> sockets = fake.webSocketConnections();
                           if (connection >= sockets.size() || !sockets.at(connection).open) return;
                           // A task is the service's to hand out once; a reconnect does not
                           // bring it back.
                           if (!taskId.isEmpty()) {
                             const std::lock_guard lock(mutex);
                             if (pushedTasks.contains(taskId)) return;
                             pushedTasks.insert(taskId);
                           }
                           fake.pushWebSocketFrame(connection, pushed);
                         });
    }
    return answers;
  });
}
