#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QUrl>

class WebView;

// One message a page posted to `window.webkit.messageHandlers.<name>`. The origin is that of
// the posting document's own address, never anything the message says of itself.
struct ScriptMessage {
  QString name;
  QJsonValue body;
  bool isMainFrame = true;
  QUrl frameURL;
  QString originProtocol;  // lower-cased
  QString originHost;      // lower-cased
  int originPort = -1;
  QPointer<WebView> webView;
};

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
};
