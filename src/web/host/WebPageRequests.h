#pragma once

#include "web/host/SkillIntentRequests.h"
#include "web/host/WebPageServices.h"

#include <QObject>
#include <QUrl>

#include <memory>

class ConfigManager;
class EmbeddedWebHost;
class WebView;
struct BridgeRequest;

// One host's answers to its pages' requests of other areas ("chat.skillIntent", "nav.open",
// "chat.attach", "chat.open", "asset.attach", "file.preview", "chat.file.open", "chat.context",
// "chat.turnContext", "persona.badge.changed", "docInbox.badge.changed",
// "persona.localFolder.*"), with what a host keeps between them (the draft of the last peeked
// skill, the web chat's folders and voice request), which a tenant switch or a sign-out clears. A
// child of its host; main thread.
class WebPageRequests : public QObject {
  Q_OBJECT

 public:
  WebPageRequests(std::shared_ptr<const WebPageServices> services, EmbeddedWebHost& host);

  // The host's request, when it is one of these; false for any other type.
  bool handle(const BridgeRequest& request, WebView* view);

  // The host's own handler (made on its first request), then `handle`.
  static bool dispatch(const std::shared_ptr<const WebPageServices>& services,
                       EmbeddedWebHost& host, const BridgeRequest& request, WebView* view);

  // Forgets what the host's pages left here: the peeked skill's draft,
  // the web chat's picked and bound folders; a pending dictation ends as cancelled.
  void reset();
  // The same for the host's handler, when it has one.
  static void resetPageState(EmbeddedWebHost& host);

 private:
  std::shared_ptr<const WebPageServices> services_;
  std::shared_ptr<WebPageNeighbours> neighbours_;
  const ConfigManager& config_;
  EmbeddedWebHost& host_;
  SkillIntentRequests skills_;
  WebChatBridge* webChat_;
};
