#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUrl;
class SidePanelWebLeases;
class WebViewRegistry;
struct PageScriptResult;

namespace SidePanelProtocol {
struct Lease;
}

// The agent's seven page actions ("webview_eval", "webview_call_tool", "webview_debug_tools",
// "webview_get_hints", "webview_navigate", "webview_url", "webview_screenshot") on the web view
// a lease lends. The work on the page is posted to the main thread and waited for with the
// action's limit; a step that finishes later writes into a holder nobody reads any more. The
// lease is given back once the reply is built. Lives on the main thread; `run` is called off it.
class WebViewActions : public QObject {
  Q_OBJECT

 public:
  struct Limits {
    std::chrono::milliseconds script{10000};  // webview_eval (each attempt), webview_debug_tools
    std::chrono::milliseconds callTool{15000};
    std::chrono::milliseconds navigate{5000};  // starting a load, reading the address
    std::chrono::milliseconds hints{10000};
    std::chrono::milliseconds screenshot{15000};
    std::chrono::milliseconds loadTimeout{60000};  // the navigation's own request
  };
  struct Environment {
    QPointer<SidePanelWebLeases> leases;
    // The app's registry of page configurations; main thread.
    std::function<WebViewRegistry*()> registry{};
    // The answer when no page is shown; it tells the agent not to retry.
    QString noWebViewText;
    // The owner-only folder page snapshots go to; made when missing.
    QString snapshotFolder;
    Limits limits{};
  };

  explicit WebViewActions(Environment environment, QObject* parent = nullptr);

  static bool handles(const QString& action);
  // Any thread but the main thread (there every lease is refused): the reply object.
  QJsonObject run(const QString& action, const QJsonObject& payload);

  // "return (" + text + ")" for a bare expression, else the text as received.
  static QString evalCode(const QString& js, bool* wrapped = nullptr);
  // The code inside a try whose catch returns the JSON text {"_velto_error": message}.
  static QString evalBody(const QString& code);
  // The reply text of a page value: "null" for none, true as "1", objects as compact JSON.
  static QString resultText(const std::optional<PageScriptResult>& value);
  // Empty when the address may be loaded, else why not.
  static QString navigationRefusal(const QUrl& url);

 private:
  using Lease = std::shared_ptr<SidePanelProtocol::Lease>;
  QJsonObject perform(const QString& action, const QJsonObject& payload, const Lease& lease);
  QJsonObject eval(const QJsonObject& payload, const Lease& lease);
  QJsonObject callTool(const QJsonObject& payload, const Lease& lease);
  QJsonObject debugTools(const Lease& lease);
  QJsonObject hints(const Lease& lease);
  QJsonObject navigate(const QJsonObject& payload);
  QJsonObject readURL(const Lease& lease);
  QJsonObject screenshot(const Lease& lease);

  struct ScriptAnswer;
  ScriptAnswer runScript(const Lease& lease, const QString& body, const QStringList& names,
                         const QStringList& arguments, std::chrono::milliseconds limit);

  Environment environment_;
};
