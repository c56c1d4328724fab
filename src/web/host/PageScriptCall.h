#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class WebView;

// What a page script came back with, typed as the page saw it.
struct PageScriptResult {
  enum class Type { undefined, null, string, number, boolean, json, other };
  // A script that does not compile, or a promise that was rejected: the page's error text.
  std::optional<QString> error;
  // The error is that the body does not compile: nothing of it ran.
  bool syntaxError = false;
  Type type = Type::undefined;
  // The text (string), its decimal text (number), "true"/"false" (boolean), compact JSON (an
  // object or array that serialises), else the page's own text of the value.
  QString text;
};

// Runs a script in a page's own world as the body of an asynchronous function and hands its
// awaited outcome back; the web engine's own call neither awaits a promise nor reports an
// exception. Main thread.
namespace PageScriptCall {

// `body` runs as `async function(<names>) { body }` called with `jsonArguments` (JSON literals,
// one per name). `done` is called once on the main thread, unless the view goes or `expiry`
// passes first.
void run(WebView& view, const QString& body, const QStringList& names,
         const QStringList& jsonArguments, std::chrono::milliseconds expiry,
         std::function<void(const PageScriptResult&)> done);

}  // namespace PageScriptCall
