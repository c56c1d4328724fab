#include "web/host/PageScriptCall.h"

#include "core/Guarded.h"
#include "web/host/WebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

// The body is written into the script itself rather than compiled with the Function
// constructor, so that pages whose content policy forbids eval can still be driven. The
// outcome goes into a per-call slot of the page, which a second script reads back: the web
// engine hands only a synchronous value back, and a slot read with a poll needs neither a
// channel nor console messages (which the page could also write). A caller that stopped
// waiting marks its slot, and a late outcome is then dropped.
const QString kStartScript = QStringLiteral(R"JS((function () {
var __veltoSlots = window.__veltoScriptResults;
if (!__veltoSlots) {
  __veltoSlots = {};
  Object.defineProperty(window, '__veltoScriptResults', {value: __veltoSlots});
}
var __veltoId = %1;
var __veltoText = function (v) {
  try { return String(v); } catch (e) { return Object.prototype.toString.call(v); }
};
var __veltoSettle = function (failed, v) {
  var type = 'other', text = '';
  if (failed) { type = 'error'; text = __veltoText(v); }
  else if (v === undefined) type = 'undefined';
  else if (v === null) type = 'null';
  else if (typeof v === 'string') { type = 'string'; text = v; }
  else if (typeof v === 'number') { type = 'number'; text = String(v); }
  else if (typeof v === 'boolean') { type = 'boolean'; text = v ? 'true' : 'false'; }
  else {
    var json;
    try { json = typeof v === 'object' ? JSON.stringify(v) : undefined; } catch (e) {}
    if (typeof json === 'string' && (json.charAt(0) === '{' || json.charAt(0) === '[')) {
      type = 'json'; text = json;
    } else text = __veltoText(v);
  }
  if (__veltoSlots[__veltoId] === false) { delete __veltoSlots[__veltoId]; return; }
  __veltoSlots[__veltoId] = JSON.stringify({type: type, text: text});
};
var __veltoBody = async function (%2) {
%3
};
__veltoBody(%4).then(function (v) { __veltoSettle(false, v); },
                     function (e) { __veltoSettle(true, e); });
return 'velto-started:' + __veltoId;
})())JS");

// Only asked after the script did not start: the engine says why the body does not compile.
// The constructed function is never called.
const QString kExplainScript = QStringLiteral(R"JS((function () {
try {
  var AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  new AsyncFunction(%1);
  return '';
} catch (e) { return String(e); }
})())JS");

const QString kReadScript = QStringLiteral(R"JS((function () {
var slots = window.__veltoScriptResults, id = %1;
if (!slots || typeof slots[id] !== 'string') return null;
var result = slots[id];
delete slots[id];
return result;
})())JS");

const QString kAbandonScript = QStringLiteral(R"JS((function () {
var slots = window.__veltoScriptResults, id = %1;
if (!slots) return;
if (id in slots) delete slots[id]; else slots[id] = false;
})())JS");

QString jsonText(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

PageScriptResult::Type typeNamed(const QString& name) {
  using Type = PageScriptResult::Type;
  if (name == QLatin1String("undefined")) return Type::undefined;
  if (name == QLatin1String("null")) return Type::null;
  if (name == QLatin1String("string")) return Type::string;
  if (name == QLatin1String("number")) return Type::number;
  if (name == QLatin1String("boolean")) return Type::boolean;
  if (name == QLatin1String("json")) return Type::json;
  return Type::other;
}

// One call on one page; a child of the view, so it goes with it.
class PageScriptPoll : public QObject {
 public:
  PageScriptPoll(WebView& view, std::function<void(const PageScriptResult&)> done)
      : QObject(&view), view_(view), done_(std::move(done)) {
    static quint64 next = 0;
    id_ = jsonText(QStringLiteral("c") + QString::number(++next));
  }

  void start(const QString& body, const QStringList& names, const QStringList& arguments,
             std::chrono::milliseconds expiry) {
    QTimer::singleShot(expiry, this, [this] { abandon(); });
    const QString script =
        kStartScript.arg(id_, names.join(QLatin1Char(',')), body, arguments.join(QLatin1Char(',')));
    QStringList explained;
    for (const QString& name : names) explained << jsonText(name);
    explained << jsonText(body);
    const QString expected = QStringLiteral("velto-started:") + id_.mid(1, id_.size() - 2);
    view_.evaluate(
        script, guarded(this, [this, expected, explain = explained.join(QLatin1Char(','))](
                                  const QVariant& started) {
          if (started.toString() == expected) {
            poll();
            return;
          }
          view_.evaluate(kExplainScript.arg(explain), guarded(this, [this](const QVariant& why) {
                           const QString text = why.toString();
                           PageScriptResult result;
                           if (text.startsWith(QLatin1String("SyntaxError"))) {
                             result.error = text;
                             result.syntaxError = true;
                           } else if (text.startsWith(QLatin1String("EvalError"))) {
                             // The page's content policy forbids the constructor too: it cannot say
                             // why.
                             result.error =
                                 QStringLiteral("SyntaxError: the script does not compile");
                             result.syntaxError = true;
                           } else {
                             // It compiles: the page went or changed before the script ran.
                             result.error = QStringLiteral("the page did not run the script");
                           }
                           finish(result);
                         }));
        }));
  }

 private:
  void poll() {
    view_.evaluate(kReadScript.arg(id_), guarded(this, [this](const QVariant& value) {
                     if (finished_) return;
                     const QString packed = value.toString();
                     if (packed.isEmpty()) {
                       // Quick at first (most bodies settle at once), then gentler on a long wait.
                       const int interval = ++polls_ < 30 ? 10 : 50;
                       QTimer::singleShot(interval, this, [this] { poll(); });
                       return;
                     }
                     const QJsonObject outcome = QJsonDocument::fromJson(packed.toUtf8()).object();
                     const QString type = outcome.value(QStringLiteral("type")).toString();
                     PageScriptResult result;
                     if (type == QLatin1String("error"))
                       result.error = outcome.value(QStringLiteral("text")).toString();
                     result.type = typeNamed(type);
                     result.text = outcome.value(QStringLiteral("text")).toString();
                     finish(result);
                   }));
  }

  void finish(const PageScriptResult& result) {
    if (finished_) return;
    finished_ = true;
    const auto done = std::move(done_);
    deleteLater();
    if (done) done(result);
  }

  void abandon() {
    if (finished_) return;
    finished_ = true;
    view_.evaluate(kAbandonScript.arg(id_), {});
    deleteLater();
  }

  WebView& view_;
  std::function<void(const PageScriptResult&)> done_;
  QString id_;
  int polls_ = 0;
  bool finished_ = false;
};

}  // namespace

void PageScriptCall::run(WebView& view, const QString& body, const QStringList& names,
                         const QStringList& jsonArguments, std::chrono::milliseconds expiry,
                         std::function<void(const PageScriptResult&)> done) {
  auto* call = new PageScriptPoll(view, std::move(done));
  call->start(body, names, jsonArguments, expiry);
}
