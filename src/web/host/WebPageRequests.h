#pragma once

#include "web/DesignWebNavTarget.h"
#include "web/WebChatBridge.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/ChatFileOpen.h"
#include "web/host/SkillIntentRequests.h"
#include "web/host/WebPageNeighbours.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class ConfigManager;
class EmbeddedWebHost;
class QNetworkAccessManager;
class SettingsStore;
class WebView;
enum class BubbleColor;
struct BridgeRequest;

// What pages of the embedded sites reach beyond their host: the chat, the composer's hand-offs,
// skill intents, cloud documents, report windows, the design site, the asset library and the
// office editor. The neighbours are made with the feature services and bound by the wiring.
struct WebPageServices {
  // Required: whose a request is (its owner stamp), so that what completes after a tenant
  // switch or a sign-out does not reach the next account; also the tenant a cloud document's
  // link is checked against.
  const ConfigManager* config = nullptr;
  // Required: where the web chat's choice of the native chat is kept.
  SettingsStore* settings = nullptr;
  QNetworkAccessManager* network = nullptr;
  WebChatEnvironment webChat;
  // Also what "file.preview" downloads through and checks the account with. The session and the
  // office editors are the neighbours' `chatFiles`, which take the place of those two here.
  ChatFileOpenEnvironment chatFiles;
  // A set of its own, unbound, when none is given.
  std::shared_ptr<WebPageNeighbours> neighbours;
};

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
  // The chat files' environment with the session and the office editors of the neighbours.
  ChatFileOpenEnvironment chatFiles() const;
  // The app state's toast and centres, as the request handlers below take them.
  std::function<void(const QString&, BubbleColor, double)> bubble() const;
  std::function<void()> closeAllCenters() const;

  std::shared_ptr<const WebPageServices> services_;
  std::shared_ptr<WebPageNeighbours> neighbours_;
  const ConfigManager& config_;
  EmbeddedWebHost& host_;
  SkillIntentRequests skills_;
  WebChatBridge* webChat_;
};
