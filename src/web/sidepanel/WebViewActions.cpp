#include "web/sidepanel/WebViewActions.h"

#include "core/AppLogger.h"
#include "platform/Paths.h"
#include "web/host/PageInjection.h"
#include "web/host/PageScriptCall.h"
#include "web/host/WebView.h"
#include "web/host/WebViewRegistry.h"
#include "web/sidepanel/SidePanelWebLeases.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QPixmap>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

const QString kEvalTail = QStringLiteral(
    "\n} catch (__e) {\n    return JSON.stringify({_velto_error: __e && __e.message ? "
    "__e.message : String(__e)});\n}");

// Lists the page's registered tools: kind, description and the start of each function.
const QString kToolListing = QStringLiteral(R"JS(return (function () {
  var registry = window._velto_page_registry;
  if (!registry) return JSON.stringify({error: 'no registry'});
  var tools = registry.config && Array.isArray(registry.config.tools) ? registry.config.tools : [];
  return JSON.stringify(tools.map(function (tool) {
    var execute = typeof tool.execute === 'function' ? tool.execute : null;
    return {
      name: tool.name,
      description: tool.description,
      type: tool.ref !== undefined && tool.ref !== null ? 'ref' : execute ? 'execute' : 'none',
      executeBody: execute ? String(execute).slice(0, 400) : null
    };
  }));
})())JS");

// What the dispatcher's thread and a main-thread step share: written once by the step,
// read after the wait in whatever state it is.
template <typename T>
class Holder {
 public:
  explicit Holder(T initial) : value_(std::move(initial)) {}
  void set(T value) {
    const std::lock_guard guard(lock_);
    if (done_) return;
    value_ = std::move(value);
    done_ = true;
    signal_.notify_all();
  }
  T wait(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    signal_.wait_for(guard, limit, [this] { return done_; });
    return value_;
  }

 private:
  std::mutex lock_;
  std::condition_variable signal_;
  T value_;
  bool done_ = false;
};

// Posts `step` to the main thread and waits for it up to `limit`.
template <typename T>
T onMainThread(QObject* context, std::chrono::milliseconds limit, T initial,
               std::function<void(const std::shared_ptr<Holder<T>>&)> step) {
  const auto holder = std::make_shared<Holder<T>>(std::move(initial));
  QMetaObject::invokeMethod(
      context, [holder, step = std::move(step)] { step(holder); }, Qt::QueuedConnection);
  return holder->wait(limit);
}

QJsonObject errorReply(const QString& text) {
  return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

QJsonObject okReply(QJsonObject fields, const SidePanelProtocol::Lease& lease) {
  fields.insert(QStringLiteral("ok"), true);
  return SidePanelProtocol::annotateReply(std::move(fields), lease);
}

void actionLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message, level);
}

struct Snapshot {
  bool noView = false;
  std::optional<QString> error;
  QImage image;
};

// A new owner-only PNG of its own in `folder`: an existing name is never reused or followed.
QString writeSnapshot(const QImage& image, const QString& folder, QString& error) {
  if (folder.isEmpty() || !Paths::ensurePrivateDirectory(folder)) {
    error = QStringLiteral("no private folder for snapshots");
    return {};
  }
  QTemporaryFile file(folder + QStringLiteral("/velto-webview-") +
                      QString::number(QDateTime::currentSecsSinceEpoch()) +
                      QStringLiteral("-XXXXXX.png"));
  file.setAutoRemove(false);
  if (!file.open()) {
    error = file.errorString();
    return {};
  }
  if (!image.save(&file, "PNG")) {
    file.remove();
    error = QStringLiteral("image conversion failed");
    return {};
  }
  if (!file.flush()) {
    error = file.errorString();
    file.remove();
    return {};
  }
  return file.fileName();
}

}  // namespace

struct WebViewActions::ScriptAnswer {
  bool noView = false;
  std::optional<PageScriptResult> value;  // none: the page did not answer in time
};

WebViewActions::WebViewActions(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

bool WebViewActions::handles(const QString& action) {
  static const QStringList names{
      QStringLiteral("webview_eval"),        QStringLiteral("webview_call_tool"),
      QStringLiteral("webview_debug_tools"), QStringLiteral("webview_get_hints"),
      QStringLiteral("webview_navigate"),    QStringLiteral("webview_url"),
      QStringLiteral("webview_screenshot")};
  return names.contains(action);
}

QJsonObject WebViewActions::run(const QString& action, const QJsonObject& payload) {
  if (!handles(action)) return errorReply(QStringLiteral("unknown web view action ") + action);
  // Every step waits for the main thread: there it would wait for itself.
  if (QThread::currentThread() == thread())
    return SidePanelProtocol::webRefusal(SidePanelProtocol::Reason::mainThreadBusy, action);
  if (action == QLatin1String("webview_navigate")) return navigate(payload);
  const Lease lease = environment_.leases ? environment_.leases->acquireLease(payload, action)
                                          : std::make_shared<SidePanelProtocol::Lease>();
  const QJsonObject reply = lease->refusal ? SidePanelProtocol::webRefusal(*lease->refusal, action)
                                           : perform(action, payload, lease);
  if (environment_.leases) environment_.leases->releaseLease(*lease);
  return reply;
}

QJsonObject WebViewActions::perform(const QString& action, const QJsonObject& payload,
                                    const Lease& lease) {
  if (action == QLatin1String("webview_eval")) return eval(payload, lease);
  if (action == QLatin1String("webview_call_tool")) return callTool(payload, lease);
  if (action == QLatin1String("webview_debug_tools")) return debugTools(lease);
  if (action == QLatin1String("webview_get_hints")) return hints(lease);
  if (action == QLatin1String("webview_url")) return readURL(lease);
  return screenshot(lease);
}

QString WebViewActions::evalCode(const QString& js, bool* wrapped) {
  const QString trimmed = js.trimmed();
  const bool expression =
      !trimmed.contains(QLatin1String("return ")) && !trimmed.contains(QLatin1String("return(")) &&
      !trimmed.contains(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('{'));
  if (wrapped) *wrapped = expression;
  return expression ? QStringLiteral("return (") + trimmed + QLatin1Char(')') : js;
}

QString WebViewActions::evalBody(const QString& code) {
  return QStringLiteral("try {\n    ") + code + kEvalTail;
}

QString WebViewActions::resultText(const std::optional<PageScriptResult>& value) {
  using Type = PageScriptResult::Type;
  if (!value || value->type == Type::undefined || value->type == Type::null)
    return QStringLiteral("null");
  if (value->type == Type::boolean)
    return value->text == QLatin1String("true") ? QStringLiteral("1") : QStringLiteral("0");
  return value->text;
}

QString WebViewActions::navigationRefusal(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return QStringLiteral("只接受 http/https 地址（收到 scheme=") +
           (scheme.isEmpty() ? QStringLiteral("无") : scheme) + QStringLiteral("）");
  if (url.host().isEmpty()) return QStringLiteral("地址缺少主机名");
  return {};
}

WebViewActions::ScriptAnswer WebViewActions::runScript(const Lease& lease, const QString& body,
                                                       const QStringList& names,
                                                       const QStringList& arguments,
                                                       std::chrono::milliseconds limit) {
  return onMainThread<ScriptAnswer>(this, limit, {},
                                    [lease, body, names, arguments, limit](const auto& holder) {
                                      WebView* view = lease->webView;
                                      if (!view) {
                                        holder->set({true, std::nullopt});
                                        return;
                                      }
                                      // The page stops being asked a little after nobody waits any
                                      // more.
                                      PageScriptCall::run(*view, body, names, arguments, limit + 1s,
                                                          [holder](const PageScriptResult& result) {
                                                            holder->set({false, result});
                                                          });
                                    });
}

QJsonObject WebViewActions::eval(const QJsonObject& payload, const Lease& lease) {
  const QJsonValue js = payload.value(QStringLiteral("js"));
  if (!js.isString()) return errorReply(QStringLiteral("missing js"));
  const QString prefix = QStringLiteral("webview_eval: ");
  bool wrapped = false;
  const QString code = evalCode(js.toString(), &wrapped);
  ScriptAnswer answer = runScript(lease, evalBody(code), {}, {}, environment_.limits.script);
  // A statement list is no expression: its wrapped form does not compile, so once more as is.
  // Only then: a body that ran and failed must not run twice.
  if (!answer.noView && answer.value && answer.value->syntaxError && wrapped)
    answer = runScript(lease, evalBody(js.toString()), {}, {}, environment_.limits.script);
  if (answer.noView) return errorReply(prefix + environment_.noWebViewText);
  if (answer.value && answer.value->error) return errorReply(prefix + *answer.value->error);
  return okReply({{QStringLiteral("result"), resultText(answer.value)}}, *lease);
}

QJsonObject WebViewActions::callTool(const QJsonObject& payload, const Lease& lease) {
  const QJsonValue name = payload.value(QStringLiteral("tool_name"));
  if (!name.isString()) return errorReply(QStringLiteral("missing tool_name"));
  const QJsonValue input = payload.value(QStringLiteral("tool_input"));
  // Both go in as JSON literals: nothing of them is read as script.
  const QStringList arguments{
      PageInjection::jsonLiteral(name.toString()),
      QString::fromUtf8(QJsonDocument(input.isObject() ? input.toObject() : QJsonObject())
                            .toJson(QJsonDocument::Compact))};
  const ScriptAnswer answer =
      runScript(lease, QStringLiteral("return await window._velto_call(toolName, toolInput)"),
                {QStringLiteral("toolName"), QStringLiteral("toolInput")}, arguments,
                environment_.limits.callTool);
  const QString prefix = QStringLiteral("webview_call_tool: ");
  if (answer.noView) return errorReply(prefix + environment_.noWebViewText);
  if (answer.value && answer.value->error) return errorReply(prefix + *answer.value->error);
  return okReply({{QStringLiteral("result"), resultText(answer.value)}}, *lease);
}

QJsonObject WebViewActions::debugTools(const Lease& lease) {
  const ScriptAnswer answer = runScript(lease, kToolListing, {}, {}, environment_.limits.script);
  if (answer.noView) return errorReply(environment_.noWebViewText);
  if (answer.value && answer.value->error) return errorReply(*answer.value->error);
  const bool text = answer.value && answer.value->type == PageScriptResult::Type::string;
  return okReply({{QStringLiteral("tools"), text ? answer.value->text : QString()}}, *lease);
}

QJsonObject WebViewActions::hints(const Lease& lease) {
  const auto registry = environment_.registry;
  const std::optional<QJsonObject> config = onMainThread<std::optional<QJsonObject>>(
      this, environment_.limits.hints, std::nullopt, [lease, registry](const auto& holder) {
        WebViewRegistry* pages = registry ? registry() : nullptr;
        if (!pages) {
          holder->set(std::nullopt);
          return;
        }
        // A lent tab answers for its own page only, never for the registry's current one.
        if (lease->tabId && lease->webView)
          holder->set(pages->pageConfig(*lease->webView));
        else
          holder->set(pages->currentPageConfig());
      });
  if (config) return okReply(*config, *lease);
  return okReply({{QStringLiteral("register"), false},
                  {QStringLiteral("message"), QStringLiteral("当前页面未调用 _veltoRegister()")}},
                 *lease);
}

QJsonObject WebViewActions::navigate(const QJsonObject& payload) {
  const QJsonValue text = payload.value(QStringLiteral("url"));
  const QUrl url(text.toString(), QUrl::StrictMode);
  if (!text.isString() || text.toString().isEmpty() || !url.isValid())
    return errorReply(QStringLiteral("missing or invalid url"));
  const QString prefix = QStringLiteral("webview_navigate: ");
  const QString refusal = navigationRefusal(url);
  if (!refusal.isEmpty()) {
    const QString scheme = url.scheme().toLower();
    actionLog(QStringLiteral("webview_navigate 拒绝 scheme=") +
                  (scheme.isEmpty() ? QStringLiteral("nil") : scheme),
              AppLogger::Level::warn);
    return errorReply(prefix + refusal);
  }
  if (environment_.leases) {
    if (std::optional<QJsonObject> moved = environment_.leases->isolateNavigation(payload, url))
      return *moved;
  }
  const QString action = QStringLiteral("webview_navigate");
  const Lease lease = environment_.leases ? environment_.leases->acquireLease(payload, action)
                                          : std::make_shared<SidePanelProtocol::Lease>();
  QJsonObject reply;
  if (lease->refusal) {
    reply = SidePanelProtocol::webRefusal(*lease->refusal, action);
  } else {
    const int loadTimeout = int(environment_.limits.loadTimeout.count());
    const bool started = onMainThread<bool>(this, environment_.limits.navigate, false,
                                            [lease, url, loadTimeout](const auto& holder) {
                                              WebView* view = lease->webView;
                                              if (view) view->loadURL(url, loadTimeout);
                                              holder->set(view != nullptr);
                                            });
    reply = started ? okReply({{QStringLiteral("navigation"), text.toString()}}, *lease)
                    : errorReply(prefix + environment_.noWebViewText);
  }
  if (environment_.leases) environment_.leases->releaseLease(*lease);
  return reply;
}

QJsonObject WebViewActions::readURL(const Lease& lease) {
  const std::optional<QString> address = onMainThread<std::optional<QString>>(
      this, environment_.limits.navigate, std::nullopt, [lease](const auto& holder) {
        WebView* view = lease->webView;
        if (!view) {
          holder->set(std::nullopt);
          return;
        }
        const QUrl url = view->currentURL();
        holder->set(url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded));
      });
  if (!address) return errorReply(QStringLiteral("webview_url: ") + environment_.noWebViewText);
  return okReply({{QStringLiteral("url"), *address}}, *lease);
}

QJsonObject WebViewActions::screenshot(const Lease& lease) {
  const Snapshot snapshot =
      onMainThread<Snapshot>(this, environment_.limits.screenshot, {}, [lease](const auto& holder) {
        WebView* view = lease->webView;
        if (!view) {
          holder->set({true, std::nullopt, {}});
          return;
        }
        // The view's own picture: a lent view is parked in a window, so it renders.
        const QImage image = view->grab().toImage();
        if (image.isNull() || image.size().isEmpty())
          holder->set({false, QStringLiteral("no image"), {}});
        else
          holder->set({false, std::nullopt, image});
      });
  if (snapshot.noView) return errorReply(environment_.noWebViewText);
  if (snapshot.error) return errorReply(*snapshot.error);
  // Not in time: a successful reply without a file.
  if (snapshot.image.isNull()) return okReply({{QStringLiteral("path"), QString()}}, *lease);
  QString error;
  const QString path = writeSnapshot(snapshot.image, environment_.snapshotFolder, error);
  if (path.isEmpty()) return errorReply(error);
  return okReply({{QStringLiteral("path"), path}}, *lease);
}
