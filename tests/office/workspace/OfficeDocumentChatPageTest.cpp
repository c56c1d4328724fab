// The document chat beside an editor in its window, against a chat page of the fake service that
// sends what the service's web chat sends: the page's context and turn requests, a new chat, and
// an attachment that opens in the document's own window.
#include "OfficeWorkspaceRig.h"

#include "../../web/FakeEmbeddedWebNeighbours.h"
#include "office/OfficeTemplates.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "support/FakeService.h"
#include "web/EmbeddedWebSite.h"
#include "web/host/EmbeddedWebHost.h"

#include <QNetworkAccessManager>

#include "web/OfficeAttachmentCache.h"
#include "web/host/WebPageRequests.h"

extern FakeService* webTestService;

namespace {

// A chat page: what it gets lands in window.__got; post() sends as the web chat does, and a
// page.open is confirmed as the chat page confirms a new chat.
const QByteArray kChatPage =
    "<!doctype html><html><head><meta charset=utf-8><script>"
    "window.__got = [];"
    "window.post = function (b) { window.webkit.messageHandlers.veltoNative.postMessage(b); };"
    "window.__VELTO_WEB__ = { receive: function (m) { window.__got.push(m); var o = JSON.parse(m);"
    "  if (o.type === 'page.open') { history.pushState({}, '', o.payload.path);"
    "    post(JSON.stringify({ v: 1, type: 'nav.result', payload: { requestId: o.id, ok: 'true' } })); } } };"
    "</script></head><body><p>文档对话</p></body></html>";

class OfficeDocumentChatPageTest : public OfficeWorkspaceRig {
 protected:
  void SetUp() override {
    // The editors' profile lives under the state folder, which this program's main leaves unset.
    if (qEnvironmentVariableIsEmpty("XDG_STATE_HOME"))
      qputenv("XDG_STATE_HOME", QDir::homePath().toUtf8() + "/.local/state");
    OfficeWorkspaceRig::SetUp();
    webTestService->on("GET", "/chat", FakeReply::raw(200, kChatPage, "text/html"));
    webTestService->on("GET", "/files/*", FakeReply::raw(200, "# 附件\n", "text/markdown"));
    env.neighbours = webNeighbours.bound();
    webNeighbours.isAuthenticated = [] { return true; };
    env.deviceToken = [] { return std::optional<QString>(QStringLiteral("token")); };
    env.profile = [this] { return profile; };
    env.network = &network;
    env.dialogs = &dialogs;
    // The page's chat messages reach the host's handlers through the app's page requests.
    auto services = std::make_shared<WebPageServices>();
    services->config = &owner.config;
    services->settings = &owner.settings;
    webNeighbours.pageRequest = [services](EmbeddedWebHost& host, const BridgeRequest& request,
                                           WebView* view) {
      return WebPageRequests::dispatch(services, host, request, view);
    };
    neighbours->answers.documentChatHost = [this] {
      return new EmbeddedWebHost(
          EmbeddedWebSite::documentChat(
              [] { return std::optional<QUrl>(QUrl(QStringLiteral("https://velto.velto.test"))); },
              [] { return true; }),
          env);
    };
    neighbours->answers.clientCapabilities = [](const QString& sessionId) {
      return QJsonArray{QJsonObject{{"side_panel", sessionId}}};
    };
    neighbours->answers.fetchAttachment =
        [this](const QUrl& url, const QString& name, const QString& refId, const QString& scope,
               qint64 limit,
               std::function<void(const std::optional<QString>&, const QString&)> done) {
          attachments.file(url, name, refId, scope, limit, std::move(done));
        };
  }
  // Runs a script in the chat page and waits for its value.
  static QVariant run(WebView* view, const QString& script) {
    QVariant out;
    bool done = false;
    view->evaluate(script, [&](const QVariant& value) {
      out = value;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 10s));
    return out;
  }
  // The payload of the page's answer to `requestId`, once it came.
  static QJsonObject answer(WebView* view, const QString& type, const QString& requestId) {
    QJsonObject found;
    EXPECT_TRUE(waitUntil(
        [&] {
          const QJsonArray got =
              QJsonDocument::fromJson(run(view, "JSON.stringify(window.__got)").toString().toUtf8()).array();
          for (const QJsonValue& text : got) {
            const QJsonObject message = QJsonDocument::fromJson(text.toString().toUtf8()).object();
            if (message.value("type") == type &&
                message.value("payload")["requestId"].toString() == requestId) {
              found = message.value("payload").toObject();
              return true;
            }
          }
          return false;
        },
        30s))
        << requestId.toStdString();
    return found;
  }
  static void post(WebView* view, const QString& type, const QJsonObject& payload) {
    run(view, QStringLiteral("post(JSON.stringify({ v: 1, type: '%1', payload: %2 })); true")
                  .arg(type, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))));
  }

  QNetworkAccessManager network;
  FakeEmbeddedWebNeighbours webNeighbours;
  EmbeddedWebEnvironment env;
  OfficeAttachmentCache attachments{network, temporaryHome() + QStringLiteral("/attachments")};
};

TEST_F(OfficeDocumentChatPageTest, TheChatPageGetsItsTurnsContextLosesLeftSessionsAndOpensAttachments) {
  const QString path = writeFile(QStringLiteral("方案.docx"), blankOfficeTemplates().value("docx"));
  ASSERT_EQ(openNow({path, true}), QString());
  OfficeEditor* editor = workspace->openEditors().value(0);
  ASSERT_TRUE(editor);
  scriptPage(*editor, QStringLiteral("docx"),
             QStringLiteral(R"({"read_context": {"paragraphs": [{"pi": 0, "text": "方案"}]},
                               "read_context:capabilities": {"version": "docx-edit-1"}})"));
  OfficeFileWorkspaceWindow* window = workspace->windowOf(editor);
  ASSERT_TRUE(window);
  workspace->setDocumentChatVisible(editor, true);
  OfficeDocumentChat& chat = workspace->documentChat(editor);
  ASSERT_TRUE(chat.visible());
  ASSERT_TRUE(chat.host());
  chat.host()->ensureWebView();
  WebView* page = chat.host()->webView();
  ASSERT_TRUE(waitUntil([&] { return run(page, "typeof window.post").toString() == "function"; }, 30s));

  // The page names its session: headers and capabilities, and the session becomes the file's.
  post(page, "chat.context", {{"requestId", "c1"}, {"sessionId", "D1"}});
  const QJsonObject first = answer(page, "chat.result", "c1");
  ASSERT_EQ(first.value("ok").toString(), "true") << first.value("error").toString().toStdString();
  const QJsonObject context = QJsonDocument::fromJson(first.value("context").toString().toUtf8()).object();
  EXPECT_EQ(context.value("headers").toObject(),
            (QJsonObject{{"X-Client-OS", "macos"}, {"X-Client-Platform", "mac"}}));
  EXPECT_EQ(context.value("client_caps").toArray(), (QJsonArray{QJsonObject{{"side_panel", "D1"}}}));
  EXPECT_EQ(chat.sessionId(), "D1");

  // A turn carries the document's open buffer as its extra context.
  post(page, "chat.turnContext", {{"requestId", "t1"}, {"sessionId", "D1"}, {"action", "turn"}});
  const QJsonObject turn = answer(page, "chat.result", "t1");
  ASSERT_EQ(turn.value("ok").toString(), "true") << turn.value("error").toString().toStdString();
  const QString extra = QJsonDocument::fromJson(turn.value("context").toString().toUtf8())
                            .object()
                            .value("extra_context")
                            .toString();
  EXPECT_TRUE(extra.startsWith(QStringLiteral("## 当前打开的 Office 编辑器（含未保存内容）\n")))
      << extra.toStdString();
  EXPECT_TRUE(extra.contains(QStringLiteral("\"target\":{")));

  // "新对话": the page confirms, and the session it left is refused from then on.
  chat.startNewChat();
  ASSERT_TRUE(waitUntil([&] { return !chat.sessionId().has_value(); }, 10s))
      << chat.failure().value_or(QString()).toStdString();
  post(page, "chat.turnContext", {{"requestId", "t2"}, {"sessionId", "D1"}, {"action", "turn"}});
  EXPECT_EQ(answer(page, "chat.result", "t2").value("error").toString(),
            "此会话已切换，请在当前文档对话中重新发送");

  // An attachment of the new session opens in the document's own window.
  post(page, "chat.context", {{"requestId", "c2"}, {"sessionId", "D2"}});
  ASSERT_EQ(answer(page, "chat.result", "c2").value("ok").toString(), "true");
  post(page, "chat.file.open", {{"requestId", "f1"}, {"sessionId", "D2"},
                                {"url", webTestService->baseURL() + "/files/notes.md"},
                                {"name", "附件.md"}});
  const QJsonObject opened = answer(page, "chat.file.result", "f1");
  EXPECT_EQ(opened.value("ok").toString(), "true") << opened.value("error").toString().toStdString();
  ASSERT_EQ(workspace->openEditors().size(), 2);
  EXPECT_EQ(workspace->windowOf(workspace->openEditors().value(1)), window);
}

}  // namespace
