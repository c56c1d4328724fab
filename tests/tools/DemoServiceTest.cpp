// The demo service as the app meets it: the program started as a process, its printed
// environment read back, and its scripted answers checked over loopback.
#include "support/BuildPaths.h"
#include "support/LibreOfficeReader.h"
#include "support/OfficeFixture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace std::chrono_literals;

namespace {

QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class DemoServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    service.setProgram(QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)));
    service.setArguments(arguments());
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start();
    ASSERT_TRUE(service.waitForStarted());
    // The environment lines come at once; the chat gateway's is the third.
    ASSERT_TRUE(waitUntil([&] {
      while (service.canReadLine()) {
        const QString line = QString::fromUtf8(service.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) environment.insert(line.left(equals), line.mid(equals + 1));
      }
      return environment.size() >= 9;
    }));
    base = environment.value(QStringLiteral("VELTO_API_BASE_URL"));
    ASSERT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:")));
    ASSERT_TRUE(
        environment.value(QStringLiteral("VELTO_CHAT_GATEWAY_URL")).startsWith("ws://127.0.0.1:"));
  }

  void TearDown() override {
    service.kill();
    service.waitForFinished();
  }

  // The program's arguments: the default scenario unless a test names its own.
  virtual QStringList arguments() const { return {}; }

  // A page of a session's history, newest first, and the total the service sent with it.
  std::pair<QJsonArray, QByteArray> history(const QString& sessionId) {
    const std::unique_ptr<QNetworkReply> reply =
        send("GET", "/api/native/sessions/" + sessionId + "/messages?size=30&page=1&order=desc");
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    return {QJsonDocument::fromJson(reply->readAll()).array(), reply->rawHeader("X-Total-Count")};
  }

  QJsonArray listed() {
    return fetch("GET", "/api/native/sessions?device_id=d&union_id=u&size=30&page=1")
        .object()
        .value("sessions")
        .toArray();
  }

  // Runs a turn to its end.
  void chat(const QString& text, const QString& sessionId) {
    const std::unique_ptr<QNetworkReply> reply =
        send("POST", "/api/native/chat/events", turn(text, sessionId));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
  }

  std::unique_ptr<QNetworkReply> send(const QByteArray& method, const QString& tail,
                                      const QJsonObject& body = {}) {
    QNetworkRequest request(QUrl(base + tail));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return std::unique_ptr<QNetworkReply>(
        manager.sendCustomRequest(request, method, method == "GET" ? QByteArray() : compact(body)));
  }

  QJsonDocument fetch(const QByteArray& method, const QString& tail, const QJsonObject& body = {}) {
    const std::unique_ptr<QNetworkReply> reply = send(method, tail, body);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << tail.toStdString();
    return QJsonDocument::fromJson(reply->readAll());
  }

  // A turn's request body as the app sends it.
  static QJsonObject turn(const QString& text, const QString& sessionId = QStringLiteral("s1")) {
    return QJsonObject{{"session_id", sessionId},
                       {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", text}}}}};
  }

  // The events of a stream read to its end, as JSON objects.
  static QList<QJsonObject> events(const QByteArray& stream) {
    QList<QJsonObject> parsed;
    for (const QByteArray& line : stream.split('\n')) {
      if (line.startsWith("data: ")) parsed.append(QJsonDocument::fromJson(line.mid(6)).object());
    }
    return parsed;
  }

  static QString text(const QList<QJsonObject>& events, const QString& type = "chunk") {
    QString joined;
    for (const QJsonObject& event : events)
      if (event.value("type").toString() == type) joined += event.value("content").toString();
    return joined;
  }

  QProcess service;
  QHash<QString, QString> environment;
  QString base;
  QNetworkAccessManager manager;
};

TEST_F(DemoServiceTest, SignsInByPhoneWithTheReadmeCodeOnly) {
  const QJsonObject sent =
      fetch("POST", "/?action=phone_send_code", {{"phone", "13800138000"}}).object();
  EXPECT_EQ(sent.value("code").toInt(-1), 0);

  const QJsonObject wrong =
      fetch("POST", "/?action=phone_verify_login", {{"phone", "13800138000"}, {"code", "000000"}})
          .object();
  EXPECT_NE(wrong.value("code").toInt(0), 0);

  const QJsonObject right =
      fetch("POST", "/?action=phone_verify_login", {{"phone", "13912345678"}, {"code", "123456"}})
          .object();
  EXPECT_EQ(right.value("code").toInt(-1), 0);
  const QJsonObject user = right.value("data").toObject();
  EXPECT_FALSE(user.value("device_token").toString().isEmpty());
  EXPECT_FALSE(user.value("device_id").toString().isEmpty());
  EXPECT_FALSE(user.value("user_union_id").toString().isEmpty());

  const QJsonArray tenants = fetch("POST", "/?action=tenant_list")
                                 .object()
                                 .value("data")
                                 .toObject()
                                 .value("tenants")
                                 .toArray();
  EXPECT_EQ(tenants.size(), 2);
}

// The web pages of the real service are not the demo's; in their place a page says which one
// the app asked for, while API calls the scenario does not script keep their empty success.
TEST_F(DemoServiceTest, WebPagesAnswerWithAPageAndUnscriptedAPICallsWithJSON) {
  struct Case {
    QString tail;
    QByteArray accept;
    QString expected;  // the page's name, or empty for the JSON envelope
  };
  const Case cases[] = {
      {"/persona?tab=tasks", "text/html,application/xhtml+xml,*/*;q=0.8", "我的分身"},
      {"/assetLibrary?inbox=0", "", "资料库"},
      {"/settings", "", "设置"},
      {"/?page=home", "text/html", "设计平台"},
      {"/some/page/of/the/site", "text/html", "网页"},
      {"/api/native/not-scripted", "application/json", ""},
      {"/client/not-scripted", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail.toStdString());
    QNetworkRequest request(QUrl(base + c.tail));
    if (!c.accept.isEmpty()) request.setRawHeader("Accept", c.accept);
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    const QByteArray body = reply->readAll();
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (c.expected.isEmpty()) {
      EXPECT_EQ(QJsonDocument::fromJson(body).object().value("code").toInt(-1), 0);
      continue;
    }
    EXPECT_TRUE(type.startsWith("text/html")) << type.toStdString();
    const QString page = QString::fromUtf8(body);
    EXPECT_TRUE(page.contains("<title>" + c.expected + "</title>")) << page.toStdString();
    // The app's theme, injected and then pushed on each change, wins over the system's.
    EXPECT_TRUE(page.contains("prefers-color-scheme: dark"));
    EXPECT_TRUE(page.contains(":root[data-theme=dark]"));
    EXPECT_TRUE(page.contains("window.__VELTO_CLIENT__"));
    EXPECT_TRUE(page.contains("'theme.changed'"));
    EXPECT_FALSE(page.contains("\"code\""));
  }
}

// Opening an old .doc or .xls file converts it: the app's own conversion accepts each answer,
// and the package opens as the kind it names.
// The editor's conversion of old .doc and .xls files gets a package of the new kind: a zip
// holding the kind's main part, named in the reply's header.
TEST_F(DemoServiceTest, AVoicePreviewIsReadAsPlayablePCM) {
  QNetworkRequest request(QUrl(base + QStringLiteral("/api/native/voice/tts")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  const std::unique_ptr<QNetworkReply> reply(
      manager.post(request, compact({{"text", "你好"}, {"voice", "zh_female_demo"}})));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_TRUE(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("audio/"));
  const QByteArray pcm = reply->readAll();
  // Whole 16-bit samples, a fraction of a second at 24 kHz, and not silence.
  EXPECT_EQ(pcm.size() % 2, 0);
  EXPECT_GE(pcm.size(), 24'000);
  EXPECT_NE(pcm.count('\0'), pcm.size());
}

TEST_F(DemoServiceTest, TheLegacyConversionAnswersAPackageOfEachKind) {
  const struct {
    const char* ext;
    const char* converted;
    const char* mainPart;
  } cases[] = {{"doc", "docx", "word/document.xml"}, {"xls", "xlsx", "xl/workbook.xml"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    QNetworkRequest request(
        QUrl(base + QStringLiteral("/api/native/office/convert?ext=") + QLatin1String(c.ext)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    const std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray("legacy bytes")));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->rawHeader("X-Converted-Ext"), QByteArray(c.converted));
    const QByteArray package = reply->readAll();
    EXPECT_TRUE(package.startsWith("PK\x03\x04"));
    EXPECT_TRUE(package.contains(c.mainPart));
  }
}

TEST_F(DemoServiceTest, FeishuScanSucceedsOnTheThirdPoll) {
  const QJsonObject start = fetch("POST", "/api/native/lark_qr/start").object();
  const QString session = start.value("data").toObject().value("session_id").toString();
  ASSERT_FALSE(session.isEmpty());
  const QString poll = "/api/native/lark_qr/poll?session_id=" + session;
  QStringList statuses;
  for (int i = 0; i < 3; ++i)
    statuses << fetch("GET", poll).object().value("data").toObject().value("status").toString();
  EXPECT_EQ(statuses, (QStringList{"pending", "pending", "success"}));
}

// The composer's "@" picker reads an available flag and documents with an integer id and a name.
TEST_F(DemoServiceTest, TheSceneHallAnswersEachSkillsOwnCard) {
  const struct {
    const char* id;
    const char* name;
  } cards[] = {{"weekly-report", "周报助手"}, {"poster", nullptr}, {"feishu-task", nullptr}};
  QStringList names;
  for (const auto& card : cards) {
    const QJsonObject answer =
        fetch("GET", QStringLiteral("/client/scene-hall/skill?tenant_id=t&id=") + card.id).object();
    const QJsonObject data = answer.value("data").toObject();
    EXPECT_EQ(data.value("id").toString(), card.id);
    EXPECT_TRUE(data.value("params").isArray()) << card.id;
    if (card.name) EXPECT_EQ(data.value("name").toString(), card.name);
    names << data.value("name").toString();
  }
  names.removeDuplicates();
  EXPECT_EQ(names.size(), 3) << "each id its own card";
  EXPECT_NE(fetch("GET", "/client/scene-hall/skill?tenant_id=t&id=none").object().value("code"), 0);
}

TEST_F(DemoServiceTest, ThePersonaDocumentSearchAnswersAFewDocuments) {
  const QJsonObject answer = fetch("GET", "/client/persona/documents/search?q=&limit=20").object();
  EXPECT_EQ(answer.value("code").toInt(-1), 0);
  const QJsonObject data = answer.value("data").toObject();
  EXPECT_TRUE(data.value("available").toBool());
  const QJsonArray docs = data.value("docs").toArray();
  EXPECT_GE(docs.size(), 2);
  for (const QJsonValue& doc : docs) {
    EXPECT_TRUE(doc["uploadId"].isDouble());
    EXPECT_FALSE(doc["fileName"].toString().isEmpty());
  }
}

TEST_F(DemoServiceTest, ListsSessionsOnTwoPagesWithHistories) {
  const QString list = "/api/native/sessions?device_id=d&union_id=u&size=30&module=chat&page=";
  const QJsonArray first = fetch("GET", list + "1").object().value("sessions").toArray();
  const QJsonArray second = fetch("GET", list + "2").object().value("sessions").toArray();
  EXPECT_EQ(first.size(), 30);
  EXPECT_GT(second.size(), 0);
  EXPECT_LT(second.size(), 30);
  EXPECT_NE(first.at(0).toObject().value("id"), second.at(0).toObject().value("id"));

  // The long conversation comes first, its history generated page by page, newest first.
  EXPECT_EQ(first.at(0).toObject().value("id"), "demo-long");
  const QJsonArray newest =
      fetch("GET", "/api/native/sessions/demo-long/messages?size=50&page=1&order=desc").array();
  ASSERT_EQ(newest.size(), 50);
  EXPECT_EQ(newest.at(0).toObject().value("msg_id"), "demo-long-m5000");
  const QJsonArray oldest =
      fetch("GET", "/api/native/sessions/demo-long/messages?size=50&page=100&order=desc").array();
  ASSERT_EQ(oldest.size(), 50);
  EXPECT_EQ(oldest.at(49).toObject().value("msg_id"), "demo-long-m1");
  EXPECT_EQ(history("demo-long").second, "5000") << "the app pages by the total";

  const QString id = first.at(1).toObject().value("id").toString();
  const QJsonArray rows =
      fetch("GET", "/api/native/sessions/" + id + "/messages?size=50&page=1&order=desc").array();
  ASSERT_FALSE(rows.isEmpty());
  QStringList roles;
  bool hasSteps = false;
  for (const QJsonValue& row : rows) {
    roles << row.toObject().value("role").toString();
    hasSteps = hasSteps || !row.toObject().value("thinking_steps").toArray().isEmpty();
    EXPECT_TRUE(row.toObject().value("msg_id").toString().startsWith(id));
  }
  EXPECT_TRUE(roles.contains("image"));
  EXPECT_TRUE(hasSteps);
  // Newest first: the history opens with the user's question at its end.
  EXPECT_EQ(roles.constLast(), "user");
}

TEST_F(DemoServiceTest, StreamsTheReplyChosenByTheUsersWords) {
  struct Case {
    const char* words;
    std::function<void(const QList<QJsonObject>&)> check;
  };
  const QList<Case> cases = {
      {"给我一个表格和代码",
       [](const QList<QJsonObject>& got) {
         EXPECT_TRUE(text(got).contains("| 渠道 |"));
         EXPECT_TRUE(text(got).contains("```python"));
       }},
      {"帮我分析一下",
       [](const QList<QJsonObject>& got) { EXPECT_FALSE(text(got, "thinking").isEmpty()); }},
      {"帮我发送邮件",
       [](const QList<QJsonObject>& got) {
         EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const QJsonObject& event) {
           return event.value("type") == "confirm_action" &&
                  !event.value("handle_id").toString().isEmpty();
         }));
       }},
      {"你好", [](const QList<QJsonObject>& got) { EXPECT_FALSE(text(got).isEmpty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const std::unique_ptr<QNetworkReply> reply =
        send("POST", "/api/native/chat/events", turn(c.words));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
    const QList<QJsonObject> got = events(reply->readAll());
    ASSERT_FALSE(got.isEmpty());
    // Tokens of a few characters, then the end.
    EXPECT_GT(got.size(), 3);
    for (const QJsonObject& event : got) {
      if (event.value("type") == "chunk") {
        EXPECT_LE(event.value("content").toString().size(), 5);
      }
    }
    EXPECT_EQ(got.constLast().value("type"), "done");
    c.check(got);
  }
  // The turn that carries a confirmed card's continuation gets the follow-up.
  const QJsonObject confirm =
      fetch("POST", "/api/native/confirm_action", {{"handle_id", "demo-confirm-1"}}).object();
  const QString continuation = confirm.value("continue_turn").toObject().value("id").toString();
  ASSERT_FALSE(continuation.isEmpty());
  QJsonObject body = turn("已确认发送");
  body.insert("confirm_continuation", continuation);
  const std::unique_ptr<QNetworkReply> reply = send("POST", "/api/native/chat/events", body);
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
  EXPECT_TRUE(text(events(reply->readAll())).contains("已发送"));
}

// Each "发送" card is a request of its own: two turns get two handles.
TEST_F(DemoServiceTest, EveryConfirmationCardHasAHandleOfItsOwn) {
  QStringList handles;
  for (int round = 0; round < 2; ++round) {
    const std::unique_ptr<QNetworkReply> reply =
        send("POST", "/api/native/chat/events", turn("帮我发送邮件"));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
    for (const QJsonObject& event : events(reply->readAll()))
      if (event.value("type") == "confirm_action") handles << event.value("handle_id").toString();
  }
  ASSERT_EQ(handles.size(), 2);
  EXPECT_NE(handles.at(0), handles.at(1));
}

// The history gives a round back as it streamed: its confirmation card with the handle the
// stream gave it, in the order of the text around it, and the answer's time when it ended.
TEST_F(DemoServiceTest, ARoundsHistoryRowKeepsItsCardWhereItStreamed) {
  const QString id =
      fetch("POST", "/api/native/sessions", {{"title", "新对话"}}).object().value("id").toString();
  ASSERT_FALSE(id.isEmpty());
  const std::unique_ptr<QNetworkReply> reply =
      send("POST", "/api/native/chat/events", turn("帮我发送邮件", id));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
  QString handle;
  for (const QJsonObject& event : events(reply->readAll()))
    if (event.value("type") == "confirm_action") handle = event.value("handle_id").toString();
  ASSERT_FALSE(handle.isEmpty());

  const QJsonArray rows = history(id).first;
  ASSERT_EQ(rows.size(), 2);
  const QJsonObject answer = rows.at(0).toObject();
  const QJsonObject question = rows.at(1).toObject();
  QStringList kinds;
  QString kept;
  for (const QJsonValue& value : answer.value("thinking_steps").toArray()) {
    const QJsonObject entry = value.toObject();
    kinds << entry.value("type").toString();
    if (entry.value("type") == "confirm_action") kept = entry.value("handle_id").toString();
  }
  EXPECT_TRUE(kinds.contains("confirm_action")) << kinds.join(",").toStdString();
  EXPECT_EQ(kept, handle);
  // The answer took the time its stream ran.
  EXPECT_GT(answer.value("created_at").toString(), question.value("created_at").toString());
}

// A feature chat's turn gets its module's answer chosen by the user's words, or the module's
// answer without words; a turn without the module still gets the main chat's.
TEST_F(DemoServiceTest, TheTravelChatStreamsAPlanChosenByTheUsersWords) {
  const struct {
    const char* words;
    const char* holds;
  } cases[] = {
      {"下周一北京到深圳，周三回来", "### ✈️ 交通方案（去程）"},
      {"明天上海到北京的机票", "CA1858"},
      {"明天上海到南京，二等座", "G7001"},
      {"深圳福田区商务酒店，明晚入住", "亚朵酒店"},
      {"帮我安排一下", "目的地城市"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    QJsonObject body = turn(c.words);
    body.remove("session_id");
    body.insert("business_module", "travel");
    const std::unique_ptr<QNetworkReply> reply = send("POST", "/api/native/chat/events", body);
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
    const QList<QJsonObject> got = events(reply->readAll());
    EXPECT_TRUE(text(got).contains(QString::fromUtf8(c.holds)));
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.constLast().value("type"), "usage");
    EXPECT_GT(got.constLast().value("input_tokens").toInt(), 0);
  }
  const std::unique_ptr<QNetworkReply> reply =
      send("POST", "/api/native/chat/events", turn("下周一北京到深圳"));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
  EXPECT_EQ(events(reply->readAll()).constLast().value("type"), "done");
}

// Sessions the app creates are the service's own: listed, empty at first, titled by their first
// question; every used session moves to the top and keeps its rounds.
TEST_F(DemoServiceTest, ACreatedSessionIsListedKeepsItsRoundsAndMovesUp) {
  const QJsonObject created =
      fetch("POST", "/api/native/sessions", {{"device_id", "d"}, {"title", "新对话"}}).object();
  const QString id = created.value("id").toString();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_EQ(listed().at(0).toObject().value("id"), id);
  EXPECT_EQ(history(id), std::make_pair(QJsonArray(), QByteArray("0")));

  chat("  帮我把上周三家门店的会议纪要整理成待办清单，按负责人分组\n附件稍后发", id);
  const auto [rows, total] = history(id);
  EXPECT_EQ(total, "2");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.at(0).toObject().value("role"), "assistant");
  EXPECT_FALSE(rows.at(0).toObject().value("content").toString().isEmpty());
  EXPECT_EQ(rows.at(1).toObject().value("content").toString(),
            "  帮我把上周三家门店的会议纪要整理成待办清单，按负责人分组\n附件稍后发");
  const QJsonObject top = listed().at(0).toObject();
  EXPECT_EQ(top.value("id"), id);
  EXPECT_EQ(top.value("title").toString(), "帮我把上周三家门店的会议纪要整理成待办清…");

  // A scenario session used later goes above it, its own history kept with the round on top.
  const qsizetype before = history("demo-5").first.size();
  chat("你好", "demo-5");
  EXPECT_EQ(listed().at(0).toObject().value("id"), "demo-5");
  EXPECT_EQ(listed().at(1).toObject().value("id"), id);
  const QJsonArray used = history("demo-5").first;
  EXPECT_EQ(used.size(), before + 2);
  EXPECT_EQ(used.at(1).toObject().value("content"), "你好");

  // A rename stays; a deleted session is no longer listed.
  fetch("PATCH", "/api/native/sessions/" + id, {{"title", "待办"}});
  EXPECT_EQ(listed().at(1).toObject().value("title"), "待办");
  fetch("DELETE", "/api/native/sessions/" + id);
  for (const QJsonValue& row : listed()) EXPECT_NE(row.toObject().value("id"), id);
}

// The tool-calling reply pushes each call on the socket and goes on only after the result.
TEST_F(DemoServiceTest, ToolCallsWaitForTheAppsResults) {
  QWebSocket socket;
  QStringList frames;
  QObject::connect(&socket, &QWebSocket::textMessageReceived,
                   [&](const QString& frame) { frames.append(frame); });
  socket.open(QUrl(environment.value("VELTO_CHAT_GATEWAY_URL")));
  ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  socket.sendTextMessage(compact({{"type", "register"}, {"capabilities", QJsonArray{}}}));

  const std::unique_ptr<QNetworkReply> reply =
      send("POST", "/api/native/chat/events", turn("看看我的文件", "sess-tool"));
  QByteArray stream;
  QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] { stream += reply->readAll(); });
  QStringList actions;
  for (int call = 0; call < 3; ++call) {
    const auto isInvoke = [&] {
      return std::any_of(frames.begin(), frames.end(),
                         [](const QString& frame) { return frame.contains("\"tool_invoke\""); });
    };
    ASSERT_TRUE(waitUntil(isInvoke, 30s)) << "call " << call;
    const auto found = std::find_if(frames.begin(), frames.end(), [](const QString& frame) {
      return frame.contains("\"tool_invoke\"");
    });
    const QJsonObject invoke = QJsonDocument::fromJson(found->toUtf8()).object();
    frames.erase(found);
    EXPECT_EQ(invoke.value("session_id"), "sess-tool");
    actions << invoke.value("tool_input").toObject().value("action").toString();
    // Without the result the stream holds after the call.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reply->isFinished());
    EXPECT_FALSE(stream.contains("\"done\""));
    fetch("POST", "/api/native/tool_result",
          {{"request_id", invoke.value("request_id")}, {"content", "{\"ok\":true}"}});
  }
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
  stream += reply->readAll();
  EXPECT_EQ(actions, (QStringList{"file_list", "file_read", "file_write"}));
  const QList<QJsonObject> got = events(stream);
  EXPECT_EQ(got.constLast().value("type"), "done");
  EXPECT_TRUE(text(got).contains("velto-demo-notes.md"));
}

// The demo over a profile's state file, as `scripts/run --demo` starts it.
class DemoServiceStateTest : public DemoServiceTest {
 protected:
  QStringList arguments() const override {
    return {"--state", stateFolder.filePath("demo-sessions.json")};
  }
  void relaunch() {
    TearDown();
    environment.clear();
    SetUp();
  }

  QTemporaryDir stateFolder;
};

// The conversations made in the app outlive a relaunch with their rounds' thinking and text,
// and a relaunch never hands out an id it gave before.
TEST_F(DemoServiceStateTest, CreatedSessionsOutliveARelaunchWithTheirStepsAndNoIdComesTwice) {
  const QJsonObject started =
      fetch("POST", "/api/native/sessions", {{"title", "新对话"}, {"agent_id", "expert-legal"}})
          .object();
  const QString first = started.value("id").toString();
  ASSERT_FALSE(first.isEmpty());
  // The expert the session was started with comes back in its row.
  EXPECT_EQ(started.value("agent_id"), "expert-legal");
  chat("帮我分析一下", first);
  const QJsonObject answer = history(first).first.at(0).toObject();
  const QJsonArray steps = answer.value("thinking_steps").toArray();
  ASSERT_EQ(steps.size(), 2);
  EXPECT_EQ(steps.at(0).toObject().value("type"), "thinking");
  EXPECT_EQ(steps.at(1).toObject().value("type"), "text");
  EXPECT_EQ(steps.at(1).toObject().value("content"), answer.value("content"));

  relaunch();
  EXPECT_EQ(listed().at(0).toObject().value("id"), first);
  EXPECT_EQ(listed().at(0).toObject().value("agent_id"), "expert-legal");
  EXPECT_EQ(history(first).first.size(), 2);
  const QString second =
      fetch("POST", "/api/native/sessions", {{"title", "新对话"}}).object().value("id").toString();
  EXPECT_FALSE(second.isEmpty());
  EXPECT_NE(second, first);
}

// A round whose stream the app lost on its way: the history keeps the question and only what
// went out of the answer, before and after a relaunch, where a whole round keeps all of it.
TEST_F(DemoServiceStateTest, ACutRoundKeepsOnlyWhatWentOutOfItsAnswer) {
  const auto created = [&] {
    return fetch("POST", "/api/native/sessions", {{"title", "新对话"}})
        .object()
        .value("id")
        .toString();
  };
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString whole = created();
  chat(asked, whole);
  const QJsonArray wholeRows = history(whole).first;
  ASSERT_EQ(wholeRows.size(), 2);
  const QString answer = wholeRows.at(0).toObject().value("content").toString();
  ASSERT_GT(answer.size(), 100);

  const QString cut = created();
  const QString stateFile = stateFolder.filePath("demo-sessions.json");
  // The answer of the session as the state file keeps it.
  const auto stateAnswer = [&] {
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll())
                                .object()
                                .value("sessions")
                                .toObject()
                                .value(cut)
                                .toObject()
                                .value("messages")
                                .toArray();
    for (const QJsonValue& row : rows)
      if (row.toObject().value("role") == "assistant")
        return row.toObject().value("content").toString();
    return QString();
  };
  const std::unique_ptr<QNetworkReply> reply =
      send("POST", "/api/native/chat/events", turn(asked, cut));
  QByteArray got;
  ASSERT_TRUE(waitUntil([&] {
    got += reply->readAll();
    return events(got).size() >= 10;
  }));
  reply->abort();
  const QString received = text(events(got));
  ASSERT_FALSE(received.isEmpty());
  ASSERT_FALSE(answer.startsWith(received) && received.size() >= answer.size());

  // The service saw the stream break and kept the answer as far as it went.
  ASSERT_TRUE(waitUntil([&] { return stateAnswer().startsWith(received); }));
  const auto cutAnswer = [&] {
    const QJsonArray rows = history(cut).first;
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).toObject().value("content").toString(), asked);
    return rows.at(0).toObject().value("content").toString();
  };
  const QString kept = cutAnswer();
  EXPECT_TRUE(kept.startsWith(received)) << kept.toStdString();
  EXPECT_TRUE(answer.startsWith(kept));
  EXPECT_LT(kept.size(), answer.size());

  relaunch();
  EXPECT_EQ(cutAnswer(), kept);
  EXPECT_EQ(history(whole).first.at(0).toObject().value("content").toString(), answer);
}

// Today's quota as a relaunch finds it: the calls of the earlier run still count.
TEST_F(DemoServiceStateTest, TodaysUsageOutlivesARelaunch) {
  const auto today = [&] {
    return fetch("GET", "/api/v2/balance/today_usage").object().value("data").toObject();
  };
  chat("你好", "s1");
  chat("分析", "s1");
  const QJsonObject before = today();
  ASSERT_EQ(before.value("today_call_count").toInt(), 2);
  relaunch();
  EXPECT_EQ(today(), before);
  chat("再来一次", "s1");
  EXPECT_EQ(today().value("today_call_count").toInt(), 3);
}

// The scripted conversations keep the times of the first run over the state file: one the user
// made in an earlier run stays above them after a relaunch, however long after.
TEST_F(DemoServiceStateTest, TheUsersConversationsStayAboveTheScriptedOnesAfterARelaunch) {
  const QString made = fetch("POST", "/api/native/sessions", {{"title", "我的新对话"}})
                           .object()
                           .value("id")
                           .toString();
  ASSERT_FALSE(made.isEmpty());
  TearDown();
  // As if the first run was an hour ago and the conversation was last used half an hour ago.
  QFile file(stateFolder.filePath("demo-sessions.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
  file.close();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  state.insert("scripted_since", now.addSecs(-3600).toString(Qt::ISODate));
  QJsonObject sessions = state.value("sessions").toObject();
  ASSERT_TRUE(sessions.contains(made));
  QJsonObject session = sessions.value(made).toObject();
  session.insert("updated_at", now.addSecs(-1800).toString(Qt::ISODate));
  sessions.insert(made, session);
  state.insert("sessions", sessions);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QJsonDocument(state).toJson());
  file.close();
  environment.clear();
  SetUp();

  QStringList order;
  for (const QJsonValue& row : listed()) order << row.toObject().value("title").toString();
  const qsizetype mine = order.indexOf("我的新对话");
  const qsizetype scripted = order.indexOf("五千条消息");
  ASSERT_GE(mine, 0);
  ASSERT_GE(scripted, 0);
  EXPECT_LT(mine, scripted) << order.join(", ").toStdString();
}

// A scenario whose pushes come soon: a task, then a list update that marks the end of each
// register's pushes.
// A test of its own scenario, written to a file the program is started with.
class DemoServiceScenarioTest : public DemoServiceTest {
 protected:
  virtual QJsonObject scenario() const = 0;
  QStringList arguments() const override {
    QFile file(scenarioFolder.filePath("scenario.json"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(compact(scenario()));
    return {"--scenario", file.fileName()};
  }

  QTemporaryDir scenarioFolder;
};

class DemoServicePushTest : public DemoServiceScenarioTest {
 protected:
  QJsonObject scenario() const override {
    const QJsonObject task{{"type", "task"}, {"task_id", "t-1"}, {"user_input", "汇总"}};
    const QJsonObject update{{"type", "session_list_updated"}};
    return {{"push", QJsonObject{{"later",
                                  QJsonArray{QJsonObject{{"after_ms", 20}, {"frame", task}},
                                             QJsonObject{{"after_ms", 300}, {"frame", update}}}}}}};
  }
};

TEST_F(DemoServicePushTest, EachScriptedFrameComesOncePerConnectionHoweverOftenTheAppRegisters) {
  // The frames each connection received, by connection.
  QList<QStringList> frames(2);
  const auto count = [&](const char* type, qsizetype connection = -1) {
    qsizetype total = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
      if (connection >= 0 && i != connection) continue;
      total += std::count_if(frames[i].begin(), frames[i].end(), [type](const QString& frame) {
        return QJsonDocument::fromJson(frame.toUtf8()).object().value("type") == type;
      });
    }
    return total;
  };
  std::array<QWebSocket, 2> sockets;
  for (qsizetype connection = 0; connection < 2; ++connection) {
    QWebSocket& socket = sockets[connection];
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&frames, connection](const QString& frame) { frames[connection] << frame; });
    socket.open(QUrl(environment.value("VELTO_CHAT_GATEWAY_URL")));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // Registered three times, as the app does at every ping tick.
    for (int i = 0; i < 3; ++i)
      socket.sendTextMessage(compact({{"type", "register"}, {"capabilities", QJsonArray{}}}));
    ASSERT_TRUE(waitUntil([&] { return count("session_list_updated", connection) >= 1; }, 10s));
  }
  // The second connection's update came after any copy the first one's later registers would
  // have armed.
  EXPECT_EQ(count("session_list_updated", 0), 1);
  EXPECT_EQ(count("session_list_updated", 1), 1);
  EXPECT_EQ(count("task"), 1);
}

// A data question's status runs two polls before it is done, for every question; both experts
// have sessions.
TEST_F(DemoServiceTest, DataStatusRunsTwoPollsBeforeItsAnswerAndEachExpertHasSessions) {
  for (int question = 0; question < 2; ++question) {
    SCOPED_TRACE(question);
    QList<bool> done;
    for (int poll = 0; poll < 3; ++poll)
      done << fetch("GET", "/?action=da_status&task_id=t")
                  .object()
                  .value("data")
                  .toObject()
                  .value("done")
                  .toBool();
    EXPECT_EQ(done, (QList<bool>{false, false, true}));
  }
  for (const char* expert : {"e1", "e2"})
    EXPECT_FALSE(fetch("GET", QString("/api/native/experts/%1/sessions").arg(expert))
                     .object()
                     .value("sessions")
                     .toArray()
                     .isEmpty())
        << expert;
}

// The access keys the app changes are the ones its next load lists.
TEST_F(DemoServiceTest, KeyChangesShowInTheNextList) {
  const auto listed = [&] {
    QHash<qint64, QJsonObject> keys;
    for (const QJsonValue& key :
         fetch("GET", "/api/cli/keys").object().value("data").toObject().value("list").toArray())
      keys.insert(key.toObject().value("keyId").toInteger(), key.toObject());
    return keys;
  };
  const QHash<qint64, QJsonObject> before = listed();
  ASSERT_TRUE(before.contains(101));
  const QJsonObject made =
      fetch("POST", "/api/cli/keys", {{"label", "新钥匙"}, {"scopes", QJsonArray{"doc:read"}}})
          .object()
          .value("data")
          .toObject();
  const qint64 id = made.value("keyId").toInteger();
  EXPECT_FALSE(made.value("key").toString().isEmpty());
  fetch("PATCH", QString("/api/cli/keys/%1/scopes").arg(id),
        {{"scopes", QJsonArray{"doc:read", "task:read"}}});
  fetch("PATCH", "/api/cli/keys/101/label", {{"label", "改过的名字"}});
  fetch("DELETE", "/api/cli/keys/101");
  const QHash<qint64, QJsonObject> after = listed();
  ASSERT_TRUE(after.contains(id));
  EXPECT_EQ(after[id].value("label"), "新钥匙");
  EXPECT_EQ(after[id].value("scopes").toArray(), (QJsonArray{"doc:read", "task:read"}));
  EXPECT_FALSE(after[id].contains("key")) << "the key itself is shown once";
  EXPECT_EQ(after[101].value("label"), "改过的名字");
  EXPECT_EQ(after[101].value("status"), "revoked");
  fetch("POST", "/api/cli/keys/101/renew");
  EXPECT_EQ(listed()[101].value("status"), "active");
}

// A saved measurement profile is in the next list, and a draft asked for on paper comes tiled.
TEST_F(DemoServiceTest, ASavedProfileIsListedAndAPaperDraftComesTiled) {
  const QJsonObject saved =
      fetch("PUT", "/client/pattern/profiles",
            {{"name", "弟弟的"}, {"measurements", QJsonObject{{"chest", 880}}}})
          .object()
          .value("data")
          .toObject();
  QStringList names;
  for (const QJsonValue& profile :
       fetch("GET", "/client/pattern/profiles").object().value("data").toArray())
    names << profile.toObject().value("name").toString();
  EXPECT_TRUE(names.contains("弟弟的")) << names.join(' ').toStdString();
  EXPECT_GT(saved.value("id").toInteger(), 2);

  const QJsonObject plain = fetch("POST", "/client/pattern/draft", {{"design", "mens-shirt"}})
                                .object()
                                .value("data")
                                .toObject();
  EXPECT_FALSE(plain.contains("pagination"));
  const QJsonObject tiled =
      fetch("POST", "/client/pattern/draft", {{"design", "mens-shirt"}, {"paginate", "A4"}})
          .object()
          .value("data")
          .toObject();
  EXPECT_EQ(tiled.value("pagination").toObject(),
            (QJsonObject{{"pages", 4}, {"cols", 2}, {"rows", 2}, {"page", "A4"}}));
}

// Choosing a department fills the project in: the autofill the demo's bill form names answers
// with a patch.
TEST_F(DemoServiceTest, TheDepartmentFillsInTheProject) {
  const QJsonObject patch = fetch("GET", "/client/expense/options/dept-autofill?dept=rd")
                                .object()
                                .value("data")
                                .toObject()
                                .value("patch")
                                .toObject();
  EXPECT_EQ(patch.value("project").toObject().value("value"), "p-101");
  const QJsonObject dept =
      fetch("GET", "/client/expense/options/dept?keyword=").object().value("data").toObject();
  EXPECT_FALSE(dept.value("options").toArray().isEmpty()) << "the picker itself still answers";
}

class DemoServiceSkillsTest : public DemoServiceTest {
 protected:
  QStringList arguments() const override {
    return {QStringLiteral("--skills-folder"), skills.path()};
  }
  QTemporaryDir skills;
};

// The skill creator's agent writes the skill its tool calls name, as their events go out; a
// second request for the same id gets a fresh folder, and a failing one writes nothing.
TEST_F(DemoServiceSkillsTest, TheCreatorsToolCallsWriteTheSkillTheyName) {
  const auto create = [&](const QString& prompt) {
    const std::unique_ptr<QNetworkReply> reply = send(
        "POST", "/api/native/chat/events",
        QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", prompt}}}}});
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s));
    return events(reply->readAll());
  };
  const QList<QJsonObject> got = create("创建一个技能 git-daily-report：统计今天的提交");
  ASSERT_FALSE(got.isEmpty());
  EXPECT_EQ(got.constFirst().value("tool_input").toObject().value("path"),
            "~/.velto/skills/git-daily-report/skill.yaml");
  const QString folder = skills.filePath("git-daily-report");
  QFile yaml(folder + "/skill.yaml");
  ASSERT_TRUE(yaml.open(QIODevice::ReadOnly));
  EXPECT_EQ(yaml.readAll(),
            "name: git-daily-report\ndescription: \"统计今天的提交\"\n"
            "execution_mode: command\ncommand: bash run.sh\n");
  EXPECT_TRUE(QFileInfo(folder + "/run.sh").isExecutable());

  create("创建一个技能 git-daily-report：再来一个");
  EXPECT_TRUE(QFileInfo::exists(skills.filePath("git-daily-report-2/skill.yaml")));
  const QList<QJsonObject> failed = create("这次要失败");
  EXPECT_EQ(failed.at(failed.size() - 2).value("type"), "error");
  EXPECT_FALSE(QFileInfo::exists(skills.filePath("demo-skill")));
}

// Each card of the scene hall opens as itself: the scenario's own detail where it spells one
// out, the card's own text otherwise; an id the catalogue does not hold is an error.
TEST_F(DemoServiceTest, TheSceneHallAnswersEachSkillCardByItsId) {
  struct Case {
    QString id;
    QString name;  // empty for an error
    QString fullDescriptionStart;
  };
  const Case cases[] = {
      {"weekly-report", "周报助手", "把一周的工作记录、会议纪要和任务进展"},
      {"daily-brief", "门店日报", "汇总各门店昨日销售"},
      {"no-such-skill", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    const QJsonObject answer =
        fetch("GET", "/client/scene-hall/skill?tenant_id=demo&id=" + c.id).object();
    if (c.name.isEmpty()) {
      EXPECT_NE(answer.value("code").toInt(0), 0);
      continue;
    }
    const QJsonObject detail = answer.value("data").toObject();
    EXPECT_EQ(detail.value("id").toString(), c.id);
    EXPECT_EQ(detail.value("name").toString(), c.name);
    EXPECT_TRUE(detail.value("descriptionFull").toString().startsWith(c.fullDescriptionStart));
    EXPECT_FALSE(detail.value("examples").toArray().isEmpty());
  }
}

// A search narrows the listing it is made in to the cards whose words hold it; a design task
// shows as running once before it has its result.
TEST_F(DemoServiceTest, SearchesNarrowTheHallAndADesignTaskRunsBeforeItSucceeds) {
  const auto names = [&](const QString& query) {
    QStringList found;
    const QJsonObject data =
        fetch("GET", "/client/scene-hall/catalog?tenant_id=demo&cursor=0&limit=20" + query)
            .object()
            .value("data")
            .toObject();
    for (const QJsonValue& item : data.value("items").toArray())
      found << item.toObject().value("name").toString();
    if (query.contains("q="))
      EXPECT_EQ(data.value("total").toInt(-1), found.size()) << query.toStdString();
    return found;
  };
  const QStringList all = names("");
  ASSERT_GT(all.size(), 1);
  const QStringList weekly = names("&q=" + QUrl::toPercentEncoding("周报"));
  EXPECT_EQ(weekly, QStringList{"周报助手"});
  EXPECT_TRUE(names("&category=report&q=" + QUrl::toPercentEncoding("审批")).isEmpty());
  EXPECT_TRUE(names("&q=nothing-like-this").isEmpty());

  const auto status = [&] {
    return fetch("GET", "/client/creation/task_status?task_id=t-1")
        .object()
        .value("data")
        .toObject()
        .value("status")
        .toString();
  };
  EXPECT_EQ(status(), "running");
  EXPECT_EQ(status(), "succeeded");
}

// Today's usage counts the turns asked of the demo itself, and the force they cost.
TEST_F(DemoServiceTest, TodaysUsageCountsTheDemosOwnCalls) {
  const auto today = [&] {
    return fetch("GET", "/api/v2/balance/today_usage").object().value("data").toObject();
  };
  const QJsonObject before = today();
  EXPECT_EQ(before.value("today_call_count").toInt(-1), 0);
  EXPECT_EQ(before.value("daily_force_remaining").toInt(),
            before.value("daily_force_limit").toInt());
  chat("你好", "s1");
  chat("分析", "s1");
  const QJsonObject after = today();
  EXPECT_EQ(after.value("today_call_count").toInt(), 2);
  EXPECT_GT(after.value("today_force_used").toInt(), 0);
  EXPECT_EQ(after.value("daily_force_remaining").toInt() + after.value("today_force_used").toInt(),
            after.value("daily_force_limit").toInt());
}

// The scripted rows keep their times from one reload to the next, a second later or more.
TEST_F(DemoServiceTest, ScriptedRowTimesStandStillAcrossReloads) {
  const auto times = [&] {
    QStringList stamps;
    for (const QJsonValue& row : history("demo-1").first)
      stamps << row.toObject().value("created_at").toString();
    for (const QJsonValue& row : listed()) stamps << row.toObject().value("updated_at").toString();
    return stamps;
  };
  const QStringList first = times();
  ASSERT_FALSE(first.isEmpty());
  const QString second = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  ASSERT_TRUE(waitUntil(
      [&] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate) != second; }, 3s));
  EXPECT_EQ(times(), first);
}

// A question asked of the knowledge base stays in its conversation with the answer it got, so
// a reload shows it after the scenario's rounds.
TEST_F(DemoServiceTest, TheKnowledgeConversationKeepsTheAskedQuestion) {
  const QString messages = "/api/native/knowledge/sessions/ks-demo/messages";
  const auto rows = [&] { return fetch("GET", messages).object().value("data").toArray(); };
  const qsizetype before = rows().size();
  ASSERT_GT(before, 0);
  const std::unique_ptr<QNetworkReply> reply =
      send("POST", messages, QJsonObject{{"content", "报销要多久到账？"}});
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  const QString answered = text(events(reply->readAll()));
  EXPECT_FALSE(answered.isEmpty());
  const QJsonArray after = rows();
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after.at(before)["role"].toString(), "user");
  EXPECT_EQ(after.at(before)["content"].toString(), "报销要多久到账？");
  EXPECT_EQ(after.at(before + 1)["role"].toString(), "assistant");
  EXPECT_EQ(after.at(before + 1)["content"].toString(), answered);
  EXPECT_GT(after.at(before + 1)["cursor"].toString(), after.at(before - 1)["cursor"].toString());
}

// Each page the app hosts is a stand-in that says so and sends what the real page sends over
// the app's bridge; the hosted sites are served over TLS, whose bridge alone the app answers.
TEST_F(DemoServiceTest, TheHostedPagesAreStandInsThatSpeakTheBridge) {
  struct Case {
    QString tail;
    QString title;
    QStringList messages;
  };
  const Case cases[] = {
      {"/", "设计平台", {"auth.request", "chat.attach", "notify.show", "nav.open"}},
      {"/persona", "我的分身", {"auth.request", "persona.localFolder.pick", "chat.open"}},
      {"/my/todos", "我的任务", {"auth.request", "chat.open", "design.open"}},
      {"/assetLibrary?inbox=0", "资料库", {"asset.attach", "file.preview", "cloud_doc"}},
      {"/projects/g1", "公司项目", {"auth.request", "chat.open"}},
      {"/d/DocQ3Review", "云文档", {"doc.requestCode", "__velto_doc_bridge"}},
      // Only in the document chat's host; the main window's web chat is sent to a page the
      // demo does not have.
      {"/chat?sessionId=s1",
       "文档对话",
       {"chat.context", "chat.turnContext", "chat.file.open", "chat.document.v1",
        "/chat-unavailable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail.toStdString());
    QNetworkRequest request(QUrl(base + c.tail));
    request.setRawHeader("Accept", "text/html");
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    const QString page = QString::fromUtf8(reply->readAll());
    EXPECT_TRUE(page.contains("<title>" + c.title + "</title>"));
    EXPECT_TRUE(page.contains("这里是演示服务，代替真正的"));
    for (const QString& message : c.messages)
      EXPECT_TRUE(page.contains(message)) << message.toStdString();
  }
  {
    QNetworkRequest request(QUrl(base + "/chat-unavailable?newChat=1"));
    request.setRawHeader("Accept", "text/html");
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
  }
  for (const char* site : {"VELTO_DESIGN_WEB_BASE_URL", "VELTO_PROJECTS_WEB_BASE_URL",
                           "VELTO_WEB_BASE_URL", "VELTO_DOC_WEB_BASE_URL"})
    EXPECT_TRUE(environment.value(site).startsWith("https://")) << site;
  EXPECT_TRUE(
      environment.value("QTWEBENGINE_CHROMIUM_FLAGS").contains("MAP *.velto.test 127.0.0.1:"));
}

class DemoServiceReconnectTest : public DemoServiceScenarioTest {
 protected:
  QJsonObject scenario() const override {
    const QJsonObject task{{"type", "task"}, {"task_id", "t-1"}, {"user_input", "汇总"}};
    return {{"push",
             QJsonObject{{"on_register", QJsonArray{QJsonObject{{"type", "registered"}}}},
                         {"later", QJsonArray{QJsonObject{{"after_ms", 1500}, {"frame", task}}}}}}};
  }
};

// A connection that closes before its pushed task is due does not use the task up: the app's
// next connection gets it.
TEST_F(DemoServiceReconnectTest, ATaskDueOnAClosedConnectionGoesToTheNextOne) {
  QStringList received;
  std::array<QWebSocket, 2> sockets;
  for (QWebSocket& socket : sockets) {
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&received](const QString& frame) { received << frame; });
    socket.open(QUrl(environment.value("VELTO_CHAT_GATEWAY_URL")));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    const qsizetype before = received.size();
    socket.sendTextMessage(compact({{"type", "register"}, {"capabilities", QJsonArray{}}}));
    ASSERT_TRUE(waitUntil([&] { return received.size() > before; }));
    if (&socket == &sockets[0]) {
      socket.close();
      ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    }
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        return std::any_of(received.cbegin(), received.cend(), [](const QString& frame) {
          return QJsonDocument::fromJson(frame.toUtf8()).object().value("type") == "task";
        });
      },
      10s));
}

class DemoServiceFolderTest : public DemoServiceTest {
 protected:
  QStringList arguments() const override { return {QStringLiteral("--folder"), folder.path()}; }
  QTemporaryDir folder;
};

// The demo's project is bound to the demo's folder, so the rules it remembers have a place.
TEST_F(DemoServiceFolderTest, TheProjectHasTheDemosFolder) {
  const QJsonArray containers =
      fetch("GET", "/api/native/containers?type=project").object().value("containers").toArray();
  ASSERT_FALSE(containers.isEmpty());
  EXPECT_EQ(containers.first().toObject().value("folder_path").toString(),
            QFileInfo(folder.path()).absoluteFilePath());
}

// 门店经营 lists the sessions it counts, a project the app creates is answered and listed, and
// the project memory's extraction answers criteria that quote a document the app sent.
TEST_F(DemoServiceFolderTest, ProjectsListTheirSessionsKeepCreatedOnesAndAnswerTheMemory) {
  const QJsonObject shop =
      fetch("GET", "/api/native/containers?type=project").object()["containers"][0].toObject();
  ASSERT_EQ(shop.value("name"), "门店经营");
  const QJsonArray sessions =
      fetch("GET", "/api/native/containers/" + shop.value("id").toString() + "/sessions")
          .object()
          .value("sessions")
          .toArray();
  EXPECT_EQ(sessions.size(), shop.value("session_count").toInt());
  for (const QJsonValue& session : sessions) {
    EXPECT_FALSE(session["id"].toString().isEmpty());
    EXPECT_EQ(session["folder_path"].toString(), QFileInfo(folder.path()).absoluteFilePath());
  }

  const QString made = folder.filePath("新项目");
  const QJsonObject created =
      fetch("POST", "/api/native/containers",
            {{"name", "新项目"}, {"folder_path", made}, {"type", "project"}})
          .object();
  ASSERT_FALSE(created.value("id").toString().isEmpty());
  EXPECT_EQ(created.value("folder_path"), made);
  const QJsonArray listed =
      fetch("GET", "/api/native/containers?type=project").object().value("containers").toArray();
  ASSERT_EQ(listed.size(), 2);
  EXPECT_EQ(listed[0]["id"], created.value("id"));
  EXPECT_TRUE(fetch("GET", "/api/native/containers/" + created.value("id").toString() + "/sessions")
                  .object()
                  .value("sessions")
                  .toArray()
                  .isEmpty());

  const QJsonObject extracted =
      fetch("POST", "/api/native/criteria/extract",
            {{"documents", QJsonArray{QJsonObject{{"path", "README.md"},
                                                  {"text", "# 标题\n\n报价单一律用含税价。\n"}}}},
             {"owner_name", "林小满"}})
          .object();
  EXPECT_EQ(extracted.value("code"), 0);
  const QJsonObject criterion = extracted["data"]["criteria"][0].toObject();
  EXPECT_EQ(criterion.value("source_path"), "README.md");
  EXPECT_EQ(criterion.value("source_quote"), "报价单一律用含税价。");
  EXPECT_EQ(criterion.value("basis"), "quoted");
}

// A session that both the project page and the sidebar list reads the same on both: the
// project's row takes the session list's title, last line and times, which follow the demo's
// start, not the dates the scenario was written on.
TEST_F(DemoServiceFolderTest, AProjectsSessionsTellTheTimesTheSessionListTells) {
  const QJsonObject shop =
      fetch("GET", "/api/native/containers?type=project").object()["containers"][0].toObject();
  const QJsonArray inProject =
      fetch("GET", "/api/native/containers/" + shop.value("id").toString() + "/sessions")
          .object()
          .value("sessions")
          .toArray();
  const QJsonArray listed =
      fetch("GET", "/api/native/sessions?page=1&size=100").object().value("sessions").toArray();
  int shared = 0;
  for (const QJsonValue& session : inProject) {
    for (const QJsonValue& row : listed) {
      if (row["id"] != session["id"]) continue;
      ++shared;
      for (const char* key : {"title", "last_message", "updated_at", "created_at"})
        EXPECT_EQ(session[key], row[key]) << session["id"].toString().toStdString() << " " << key;
    }
  }
  EXPECT_EQ(shared, inProject.size());
}

// The cloud document made of a data answer is a page the demo serves, so opening it in the
// desktop's browser shows the document's stand-in rather than an error.
// The document inbox's lists stay as the scenario gives them until the library page marks them
// read; then the sidebar's badge, which counts their unread, has nothing left to count.
TEST_F(DemoServiceTest, TheInboxIsReadOnceTheLibraryPageMarksIt) {
  const auto unread = [&](const char* path) {
    return fetch("GET", path).object().value("data").toObject().value("unread").toInt(-1);
  };
  EXPECT_EQ(unread("/client/docs/mentions") + unread("/client/docs/shared"), 3);
  fetch("POST", "/client/docs/read_all", QJsonObject{});
  EXPECT_EQ(unread("/client/docs/mentions"), 0);
  EXPECT_EQ(unread("/client/docs/shared"), 0);
  for (const QJsonValue& item : fetch("GET", "/client/docs/mentions")
                                    .object()
                                    .value("data")
                                    .toObject()
                                    .value("list")
                                    .toArray())
    EXPECT_TRUE(item.toObject().value("read").toBool());
}

// The cloud document made of a data answer is a page of the document site, which the app opens
// in its own document window; the demo serves that site's stand-in for it.
TEST_F(DemoServiceTest, TheCloudDocumentOfADataAnswerIsAPageOfTheDocumentSite) {
  const QJsonObject made =
      fetch("POST", "/?action=da_to_doc", QJsonObject{{"content", "结论"}}).object();
  const QUrl address(made.value("data").toObject().value("doc_url").toString());
  EXPECT_EQ(address.scheme(), "https");
  EXPECT_EQ(address.host(), "docs.velto.test");
  ASSERT_TRUE(address.path().startsWith("/d/")) << address.toString().toStdString();
  // Asked for as a browser asks for a page.
  QNetworkRequest request{QUrl(base + address.path())};
  request.setRawHeader("Accept", "text/html");
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_TRUE(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith("text/html"));
  EXPECT_TRUE(QString::fromUtf8(reply->readAll()).contains("云文档"));
}

// The PPTX export carries every slide the app sends: its texts and boxes, and the picture the
// app took of it; LibreOffice reads the file back with all of them.
TEST_F(DemoServiceTest, TheDeckExportCarriesEverySlideItIsSent) {
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 40));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
  const QStringList titles{"季度汇报", "收入增长 12%", "下一步 & 计划"};
  QJsonArray deck;
  for (qsizetype i = 0; i < titles.size(); ++i) {
    QJsonObject slide{{"bg", "rgb(250, 250, 250)"},
                      {"elements", QJsonArray{QJsonObject{{"type", "box"},
                                                          {"x", 40},
                                                          {"y", 40},
                                                          {"w", 400},
                                                          {"h", 200},
                                                          {"fill", "rgb(230, 0, 18)"}},
                                              QJsonObject{{"type", "text"},
                                                          {"x", 80},
                                                          {"y", 300},
                                                          {"w", 900},
                                                          {"h", 80},
                                                          {"text", titles[i]},
                                                          {"size", 48},
                                                          {"weight", 700},
                                                          {"color", "rgb(20, 20, 20)"}}}}};
    if (i == 0)
      slide.insert("bgImage", "data:image/jpeg;base64," + QString::fromLatin1(jpeg.toBase64()));
    deck.append(slide);
  }
  const std::unique_ptr<QNetworkReply> reply =
      send("POST", "/api/native/ppt/export_pptx", {{"deck", deck}});
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  ASSERT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  const QByteArray file = reply->readAll();

  const QMap<QString, QByteArray> parts = OfficeFixture::entries(file);
  EXPECT_EQ(parts.value("ppt/presentation.xml").count("<p:sldId "), 3);
  for (qsizetype i = 0; i < titles.size(); ++i) {
    const QString slide =
        QString::fromUtf8(parts.value(QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1)));
    EXPECT_TRUE(slide.contains(titles[i].toHtmlEscaped())) << i;
    // The picture stands for the boxes it shows; a slide without one draws them.
    EXPECT_EQ(slide.contains("r:embed"), i == 0) << i;
    EXPECT_EQ(slide.contains("E60012"), i != 0) << i;
  }
  EXPECT_EQ(parts.value("ppt/media/image1.jpeg"), jpeg);

  const QString soffice = libreOfficeReading(QStringLiteral("deck.pptx"));
  if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice Impress is not installed: no read-back";
  QTemporaryDir folder;
  QFile saved(folder.filePath("deck.pptx"));
  ASSERT_TRUE(saved.open(QIODevice::WriteOnly) && saved.write(file) == file.size());
  saved.close();
  QProcess convert;
  convert.start(soffice,
                {"-env:UserInstallation=file://" + folder.filePath("profile"), "--headless",
                 "--convert-to", "fodp", "--outdir", folder.path(), saved.fileName()});
  ASSERT_TRUE(convert.waitForFinished(120000));
  QFile back(folder.filePath("deck.fodp"));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  const QString read = QString::fromUtf8(back.readAll());
  EXPECT_EQ(read.count("<draw:page "), 3);
  // LibreOffice writes a run of Chinese and Latin letters as spans of their own.
  const QString shown = QString(read).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
  for (const QString& title : titles)
    EXPECT_TRUE(shown.contains(title.toHtmlEscaped())) << title.toStdString();
}

// The scenario with the team's server deck generation on: the default demo under it, the
// feature switched on, and a ppt link's outline answered by its reference.
class DemoServiceServerDecksTest : public DemoServiceTest {
 protected:
  QStringList arguments() const override {
    return {"--scenario",
            QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVER_DECKS_SCENARIO))};
  }
};

TEST_F(DemoServiceServerDecksTest, TurnsServerDecksOnOverTheDefaultDemoAndAnswersItsOutline) {
  const QJsonObject config = fetch("GET", "/client/feature-config?tenant_code=demo").object();
  EXPECT_TRUE(config.value("data").toObject().value("office_ppt_server_gen").toBool());
  EXPECT_TRUE(config.value("data").toObject().value("tab_knowledge").toBool());
  // The default demo's own routes still answer.
  EXPECT_EQ(
      fetch("POST", "/?action=phone_verify_login", {{"phone", "13912345678"}, {"code", "123456"}})
          .object()
          .value("code")
          .toInt(-1),
      0);
  const QJsonObject outline = fetch("GET", "/api/native/ppt/outline/demo-q3-review").object();
  EXPECT_TRUE(
      outline.value("data").toObject().value("outline").toString().startsWith("第三季度经营复盘"));
  EXPECT_NE(fetch("GET", "/api/native/ppt/outline/other").object().value("code").toInt(0), 0);
}

// The scenario whose data analysis never finishes: every status answers the same running steps,
// however often it is asked, and the default demo's data question still starts.
class DemoServiceDataStalledTest : public DemoServiceTest {
 protected:
  QStringList arguments() const override {
    return {"--scenario",
            QString::fromStdString(velto::test::buildPath(VELTO_DEMO_DATA_STALLED_SCENARIO))};
  }
};

TEST_F(DemoServiceDataStalledTest, DataStatusNeverFinishesAndKeepsItsStepsSoFar) {
  EXPECT_EQ(fetch("POST", "/?action=da_query", {{"question", "门店销售额环比"}})
                .object()
                .value("data")
                .toObject()
                .value("task_id")
                .toString(),
            "demo-da-7f3c2a91");
  for (int poll = 0; poll < 5; ++poll) {
    SCOPED_TRACE(poll);
    const QJsonObject data = fetch("GET", "/?action=da_status&task_id=demo-da-7f3c2a91")
                                 .object()
                                 .value("data")
                                 .toObject();
    EXPECT_FALSE(data.value("done").toBool(true));
    const QJsonArray steps = data.value("steps").toArray();
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps.at(0).toObject().value("status").toString(), "done");
    EXPECT_TRUE(steps.at(1).toObject().value("content").toString().contains("sql_exec"));
  }
}

}  // namespace

namespace {

// "一键上报" against the demo: the slot it hands out is its own TLS listener on loopback, whose
// certificate is the one the printed pin names; the put and its registration succeed.
TEST_F(DemoServiceTest, TheUploadSlotIsItsOwnPinnedTlsListenerAndTakesTheBundle) {
  const QJsonObject slot =
      fetch("POST", "/?action=diagnostic_upload_token", {{"file_name", "d.zip"}, {"file_size", 4}})
          .object()
          .value("data")
          .toObject();
  const QUrl url(slot.value("upload_url").toString());
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "127.0.0.1");
  EXPECT_FALSE(slot.value("object_key").toString().isEmpty());

  const QString pin = environment.value(QStringLiteral("VELTO_TRUSTED_LOOPBACK_SPKI"));
  ASSERT_FALSE(pin.isEmpty());
  QString seenPin;
  QObject::connect(
      &manager, &QNetworkAccessManager::sslErrors, &manager,
      [&](QNetworkReply* reply, const QList<QSslError>& errors) {
        const QSslKey key = reply->sslConfiguration().peerCertificate().publicKey();
        seenPin = QString::fromLatin1(
            QCryptographicHash::hash(key.toDer(), QCryptographicHash::Sha256).toBase64());
        if (seenPin == pin) reply->ignoreSslErrors(errors);
      });
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/zip");
  const std::unique_ptr<QNetworkReply> put(manager.put(request, QByteArray("PK\x03\x04")));
  ASSERT_TRUE(waitUntil([&] { return put->isFinished(); }));
  EXPECT_EQ(seenPin, pin);
  EXPECT_EQ(put->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
      << put->errorString().toStdString();
  EXPECT_FALSE(fetch("POST", "/?action=report_diagnostic_upload",
                     {{"object_key", slot.value("object_key")}, {"file_size", 4}})
                   .object()
                   .value("data")
                   .toObject()
                   .value("log_id")
                   .toString()
                   .isEmpty());
}

}  // namespace
