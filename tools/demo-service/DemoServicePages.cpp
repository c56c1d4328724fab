// The stand-ins for the service's own web pages that the app hosts. Each says plainly that it
// stands in for the real page, offers a few buttons that send what the real page sends over the
// app's `veltoNative` bridge, and lists what the app answers, so that the app's half of each page
// can be tried in the demo.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace {

struct Button {
  const char* label;
  const char* type;
  QJsonObject payload;
  // A path of the page's own site posted to first, as the real page acts on the service before
  // it tells the app.
  const char* postFirst = nullptr;
};

struct StandIn {
  QString name;
  QString stands;  // what the real page is
  QList<Button> buttons;
  // The capability of the host this page stands in for, and where another host is sent
  // instead (a page the demo does not have).
  QString onlyIn = {};
  QString otherwise = {};
};

// A request every page makes at load, as the real ones do when they hold no sign-in yet.
Button authRequest() {
  return {"请求登录身份", "auth.request", {{QStringLiteral("reason"), QStringLiteral("missing")}}};
}

Button chatOpen(const QString& prefill) {
  return {"带进对话", "chat.open", {{QStringLiteral("prefill"), prefill}}};
}

std::optional<StandIn> standInFor(const QString& path) {
  const auto under = [&path](QLatin1String page) {
    return path == page || path.startsWith(page + QLatin1Char('/')) ||
           path.startsWith(page + QLatin1Char('?'));
  };
  if (path == QLatin1String("/")) {
    return StandIn{QStringLiteral("设计平台"),
                   QStringLiteral("设计平台的首页与作品"),
                   {authRequest(),
                    {"作品图带进对话",
                     "chat.attach",
                     {{QStringLiteral("url"), QStringLiteral("{{base}}/demo-assets/design.png")},
                      {QStringLiteral("name"), QStringLiteral("演示作品.png")}}},
                    {"发一条通知",
                     "notify.show",
                     {{QStringLiteral("title"), QStringLiteral("设计平台")},
                      {QStringLiteral("body"), QStringLiteral("演示作品已生成")},
                      {QStringLiteral("tag"), QStringLiteral("demo")}}},
                    {"打开资料库",
                     "nav.open",
                     {{QStringLiteral("target"), QStringLiteral("design")},
                      {QStringLiteral("page"), QStringLiteral("assets")}}}}};
  }
  if (under(QLatin1String("/persona"))) {
    return StandIn{QStringLiteral("我的分身"),
                   QStringLiteral("分身的主页、任务与本机文件夹"),
                   {authRequest(),
                    {"本机文件夹状态", "persona.localFolder.status", {}},
                    {"选一个本机文件夹", "persona.localFolder.pick", {}},
                    {"角标变了", "persona.badge.changed", {}},
                    chatOpen(QStringLiteral("帮我的分身整理本周任务"))}};
  }
  if (under(QLatin1String("/my"))) {
    return StandIn{
        QStringLiteral("我的任务"),
        QStringLiteral("任务看板与待办"),
        {authRequest(),
         chatOpen(QStringLiteral("把今天的待办排个先后")),
         {"打开设计平台", "design.open", {{QStringLiteral("page"), QStringLiteral("home")}}}}};
  }
  if (under(QLatin1String("/assetLibrary"))) {
    return StandIn{
        QStringLiteral("资料库"),
        QStringLiteral("资料库与文档收件箱"),
        {authRequest(),
         {"资料带进对话",
          "asset.attach",
          {{QStringLiteral("kind"), QStringLiteral("file")},
           {QStringLiteral("refId"), QStringLiteral("demo-asset-1")},
           {QStringLiteral("title"), QStringLiteral("季度经营汇报.md")},
           {QStringLiteral("outputUrl"), QStringLiteral("{{base}}/demo-assets/notes.md")}}},
         {"预览文件",
          "file.preview",
          {{QStringLiteral("url"), QStringLiteral("{{base}}/demo-assets/notes.md")},
           {QStringLiteral("name"), QStringLiteral("演示笔记.md")},
           {QStringLiteral("refId"), QStringLiteral("demo-asset-2")}}},
         {"打开云文档",
          "nav.open",
          {{QStringLiteral("target"), QStringLiteral("cloud_doc")},
           {QStringLiteral("docId"), QStringLiteral("DocQ3Review")}}},
         {"收件箱已读", "docInbox.badge.changed", {}, "/client/docs/read_all"}}};
  }
  if (under(QLatin1String("/projects"))) {
    return StandIn{QStringLiteral("公司项目"),
                   QStringLiteral("公司项目的页面"),
                   {authRequest(), chatOpen(QStringLiteral("汇总这个项目本周的进展"))}};
  }
  if (under(QLatin1String("/chat"))) {
    // The main window's web chat loads the same path: there it stays silent, so that the app
    // falls back to its native chat.
    return StandIn{QStringLiteral("文档对话"),
                   QStringLiteral("文档窗口里的文档对话"),
                   {authRequest(),
                    {"读取对话上下文",
                     "chat.context",
                     {{QStringLiteral("sessionId"), QStringLiteral("{{session}}")},
                      {QStringLiteral("action"), QStringLiteral("context")},
                      {QStringLiteral("requestId"), QStringLiteral("{{request}}")}}},
                    {"带上文档发一轮",
                     "chat.turnContext",
                     {{QStringLiteral("sessionId"), QStringLiteral("{{session}}")},
                      {QStringLiteral("action"), QStringLiteral("turn")},
                      {QStringLiteral("requestId"), QStringLiteral("{{request}}")}}},
                    {"打开附件",
                     "chat.file.open",
                     {{QStringLiteral("url"), QStringLiteral("{{base}}/demo-assets/notes.md")},
                      {QStringLiteral("name"), QStringLiteral("演示笔记.md")},
                      {QStringLiteral("refId"), QStringLiteral("demo-asset-2")}}}},
                   QStringLiteral("chat.document.v1"),
                   QStringLiteral("/chat-unavailable")};
  }
  if (under(QLatin1String("/d"))) {
    return StandIn{QStringLiteral("云文档"),
                   QStringLiteral("云文档的页面"),
                   {{"换取文档登录码", "doc.requestCode", {}}}};
  }
  return std::nullopt;
}

// `text` as a script's string literal.
QString jsString(const QString& text) {
  const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
}

QString escaped(const QString& text) {
  return text.toHtmlEscaped();
}

QString page(const StandIn& standIn, const QString& base) {
  QJsonArray buttons;
  for (const Button& button : standIn.buttons) {
    const QByteArray payload = QJsonDocument(button.payload)
                                   .toJson(QJsonDocument::Compact)
                                   .replace("{{base}}", base.toUtf8());
    buttons.append(
        QJsonObject{{QStringLiteral("label"), QString::fromUtf8(button.label)},
                    {QStringLiteral("type"), QString::fromLatin1(button.type)},
                    {QStringLiteral("payload"), QJsonDocument::fromJson(payload).object()},
                    {QStringLiteral("postFirst"), QString::fromLatin1(button.postFirst)}});
  }
  const QString script =
      QStringLiteral("(function(){var root=document.documentElement;var seq=0;") +
      DemoServiceAreas::themeScript() +
      QStringLiteral(
          "var client=window.__VELTO_CLIENT__;var onlyIn=%2;"
          "if(onlyIn&&!(client&&Array.isArray(client.capabilities)&&"
          "client.capabilities.indexOf(onlyIn)>=0)){location.replace(%3);return;}"
          // A sign-in in the answers is shown by its length only.
          "function summary(payload){var parts=[];for(var key in payload||{}){var "
          "value=payload[key];"
          "if(/token|code$/i.test(key)&&typeof value==='string')value='（'+value.length+' 字符）';"
          "else if(typeof value!=='string')value=JSON.stringify(value);"
          "parts.push(key+'='+value);}return parts.join('  ');}"
          "function show(line){var item=document.createElement('li');item.textContent=line;"
          "var log=document.getElementById('answers');log.insertBefore(item,log.firstChild);}"
          // A cloud document's window has a bridge of its own, whose calls answer as promises.
          "function sendDoc(type){var bridge=window.__velto_doc_bridge;"
          "if(!bridge){show('发不出 '+type+'：这个页面里没有客户端的桥');return;}"
          "show('发出 '+type);bridge.requestCode().then(function(answer){"
          "show('客户端回答 '+type+'  '+summary(answer));});}"
          // A payload's "{{session}}" is the page's own session, "{{request}}" the message's id.
          "function send(type,payload){if(type.indexOf('doc.')===0)return sendDoc(type);"
          "var id='demo-'+(++seq);var filled={};"
          "var session=new URLSearchParams(location.search).get('sessionId')||'';"
          "for(var key in payload||{}){var value=payload[key];"
          "filled[key]=value==='{{session}}'?session:value==='{{request}}'?id:value;}try{"
          "window.webkit.messageHandlers.veltoNative.postMessage("
          "JSON.stringify({v:1,id:id,type:type,payload:filled}));show('发出 '+type);}"
          "catch(e){show('发不出 '+type+'：这个页面里没有客户端的桥');}}"
          "apply(client&&client.theme);"
          "window.__VELTO_WEB__={receive:function(text){"
          "var message=typeof text==='string'?JSON.parse(text):text;if(!message)return;"
          "if(message.type==='theme.changed')apply(message.payload);"
          "show('客户端回答 '+message.type+(message.payload?'  '+summary(message.payload):''));"
          // A new conversation asked for by the app opens in place and says so.
          "if(message.type==='page.open'&&message.payload&&message.payload.path){"
          "history.replaceState(null,'',message.payload.path);"
          "send('nav.result',{requestId:message.id,ok:'true'});}}};"
          "var buttons=%1;"
          "window.addEventListener('DOMContentLoaded',function(){"
          "var row=document.getElementById('buttons');buttons.forEach(function(button){"
          "var element=document.createElement('button');element.textContent=button.label;"
          "element.title=button.type;element.onclick=function(){"
          "if(!button.postFirst){send(button.type,button.payload);return;}"
          "var done=function(){send(button.type,button.payload);};"
          "fetch(button.postFirst,{method:'POST'}).then(done,done);};"
          "row.appendChild(element);});"
          "if(location.protocol!=='https:')document.getElementById('plain').hidden=false;"
          // The first button is the page's sign-in, which a real page asks for at load.
          "send(buttons[0].type,buttons[0].payload);});"
          "})();")
          .arg(QString::fromUtf8(QJsonDocument(buttons).toJson(QJsonDocument::Compact)),
               jsString(standIn.onlyIn), jsString(standIn.otherwise));
  return QStringLiteral(
             "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
             "<meta name=\"color-scheme\" content=\"light dark\"><title>%1</title><style>%4"
             "main{max-width:40em;margin:0 auto;padding:32px 24px}h1{font-size:20px;margin:0 0 8px}"
             "p{margin:0 0 12px;font-size:14px;line-height:1.6;color:var(--muted)}"
             "#buttons{display:flex;flex-wrap:wrap;gap:8px;margin:16px 0}"
             "button{font:inherit;font-size:14px;padding:6px 12px;border-radius:6px;"
             "border:1px solid "
             "var(--muted);background:transparent;color:var(--text);cursor:pointer}"
             "ul{list-style:none;padding:0;margin:0;font-size:13px;line-height:1.8;"
             "color:var(--muted);word-break:break-all}</style>"
             "<script>%2</script></head><body><main><h1>%1</h1>"
             "<p>这里是演示服务，代替真正的%3。下面的按钮发出真页面会发给客户端的消息，"
             "客户端的回答列在下面。</p>"
             "<p id=\"plain\" hidden>这个页面不是 https 打开的，客户端的桥不会回答它。</p>"
             "<div id=\"buttons\"></div><ul id=\"answers\"></ul></main></body></html>")
      .arg(escaped(standIn.name), script, escaped(standIn.stands), DemoServiceAreas::pageColours());
}

}  // namespace

namespace DemoServiceAreas {

QString pageColours() {
  return QStringLiteral(
      ":root{--bg:#f7f8fa;--text:#1f2329;--muted:#646a73}"
      "@media (prefers-color-scheme: dark){:root{--bg:#1b1c1f;--text:#e8e9eb;"
      "--muted:#a3a7ae}}"
      ":root[data-theme=light]{--bg:#f7f8fa;--text:#1f2329;--muted:#646a73}"
      ":root[data-theme=dark]{--bg:#1b1c1f;--text:#e8e9eb;--muted:#a3a7ae}"
      "body{margin:0;min-height:100vh;font-family:system-ui,sans-serif;"
      "background:var(--bg);color:var(--text)}");
}

QString themeScript() {
  return QStringLiteral(
      "var roles={pageBg:'--bg',textPrimary:'--text',textSecondary:'--muted'};"
      "function apply(theme){if(!theme)return;"
      "if(theme.mode==='light'||theme.mode==='dark'){"
      "root.setAttribute('data-theme',theme.mode);root.style.colorScheme=theme.mode;}"
      "var colors=theme.colors||theme;"
      "for(var role in roles){if(typeof colors[role]==='string')"
      "root.style.setProperty(roles[role],colors[role]);"
      "else root.style.removeProperty(roles[role]);}}");
}

void installPageAssets(FakeService& fake) {
  // The demo has no web chat: where the chat's stand-in is not the document chat's, it comes
  // here, and the app's web chat gives way to its native one.
  fake.on("GET", QStringLiteral("/chat-unavailable"),
          FakeReply::json(
              QJsonObject{{QStringLiteral("code"), 404},
                          {QStringLiteral("msg"), QStringLiteral("演示服务没有网页聊天页面")}},
              404));
  // The files the stand-in pages hand to the app: a note to preview and attach, a picture.
  fake.on("GET", QStringLiteral("/demo-assets/notes.md"),
          FakeReply::raw(200,
                         QStringLiteral("# 季度经营汇报\n\n- 三家门店营收环比增长 8%\n"
                                        "- 华东店客单价最高\n")
                             .toUtf8(),
                         "text/markdown; charset=utf-8"));
  // A 1x1 PNG, enough for the attach path to fetch a real picture.
  fake.on("GET", QStringLiteral("/demo-assets/design.png"),
          FakeReply::raw(200,
                         QByteArray::fromBase64(
                             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9Q"
                             "DwADhgGAWjR9awAAAABJRU5ErkJggg=="),
                         "image/png"));
}

std::optional<FakeReply> bridgePage(const QString& path, const QString& base) {
  if (std::optional<FakeReply> settings = settingsPage(path)) return settings;
  const std::optional<StandIn> standIn = standInFor(path);
  if (!standIn) return std::nullopt;
  return FakeReply::raw(200, page(*standIn, base).toUtf8(), "text/html; charset=utf-8");
}

}  // namespace DemoServiceAreas
