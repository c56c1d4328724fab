#pragma once

#include "state/MessageImage.h"
#include "web/AssetPageRequests.h"
#include "web/ChatFileOpen.h"
#include "web/DesignWebNavTarget.h"
#include "web/SkillIntentRequests.h"
#include "web/WebChatBridge.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ConfigManager;
class EmbeddedWebHost;
class QNetworkAccessManager;
class WebView;
enum class BubbleColor;
struct BridgeRequest;

// The services of other areas that pages of the embedded sites reach: the chat, the composer's
// hand-offs, skill intents, cloud documents, report windows, the design site, the asset library
// and the office editor. Wired by the app.
struct WebPageServices {
  // Required: whose a request is (its owner stamp), so that what completes after a tenant
  // switch or a sign-out does not reach the next account.
  const ConfigManager* config = nullptr;
  SkillIntentEnvironment skills;
  std::function<std::optional<QString>()> tenantCode;
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void(const QString& docId, const std::optional<QString>& anchor)> openCloudDoc;
  std::function<void(const QUrl& report)> openReportWindow;
  std::function<void()> showDesignCentre;
  std::function<void(const DesignWebNavTarget& target, DesignNavEntry entry)> navigateDesign;
  QNetworkAccessManager* network = nullptr;
  std::function<void()> closeAllCenters;
  std::function<void(std::function<void(bool)> done)> ensureChatSession;
  std::function<void(const MessageImage& image)> appendAttachment;
  // A new session whose first message is the text (the ingestion's checks and toasts).
  std::function<void(const QString& text)> sendAsNewChat;
  // Brings up the main window.
  std::function<void()> openMainWindow;
  WebChatEnvironment webChat;
  // Also what "file.preview" downloads through, checks the account with and opens office files in.
  ChatFileOpenEnvironment chatFiles;
  std::function<bool()> isAuthenticated;
  AssetLibraryAccess assets;
  // The persona notices' badge read again ("persona.badge.changed").
  std::function<void()> refreshPersonaBadge;
  // The document inbox's two lists read again ("docInbox.badge.changed").
  std::function<void()> reloadDocInbox;
  // The persona page's local-folder messages ("persona.localFolder.pick", ".syncNow",
  // ".unbind", ".status"), answered by pushes of the folder sync.
  std::function<void(const QString& type, const QMap<QString, QString>& payload)>
      personaLocalFolder;
};

// One host's answers to its pages' requests of other areas ("chat.skillIntent", "nav.open",
// "chat.attach", "chat.open", "asset.attach", "file.preview", "chat.file.open", "chat.context",
// "chat.turnContext", "persona.badge.changed", "docInbox.badge.changed",
// "persona.localFolder.*"), with what a host keeps between them (the draft of the last peeked skill, the web chat's folders and voice
// request), which a tenant switch or a sign-out clears. A child of its host; main thread.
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
  const ConfigManager& config_;
  EmbeddedWebHost& host_;
  SkillIntentRequests skills_;
  WebChatBridge* webChat_;
};
