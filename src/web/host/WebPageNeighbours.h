#pragma once

#include "core/AssetItem.h"
#include "core/Port.h"
#include "state/ForcedSkill.h"
#include "web/DesignWebNavTarget.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct MessageImage;
enum class BubbleColor;

// The app state as the embedded sites' page requests reach it: toasts, the centres, the
// composer's pending attachments and whether someone is signed in.
class WebPageAppState {
 public:
  virtual ~WebPageAppState() = default;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
  virtual void closeAllCenters() = 0;
  virtual void appendAttachment(const MessageImage& image) = 0;
  virtual bool isAuthenticated() = 0;
};

// No app state: no toast, no centre closes, no attachment is kept, and nobody is signed in (so
// a library preview's download is dropped).
class NoWebPageAppState : public WebPageAppState {
 public:
  void showBubble(const QString&, BubbleColor, double) override {}
  void closeAllCenters() override {}
  void appendAttachment(const MessageImage&) override {}
  bool isAuthenticated() override { return false; }
};

// The design centre: showing it, and a place on the design site's page.
class WebPageDesign {
 public:
  virtual ~WebPageDesign() = default;
  virtual void showDesignCentre() = 0;
  virtual void navigateDesign(const DesignWebNavTarget& target, DesignNavEntry entry) = 0;
};

class NoWebPageDesign : public WebPageDesign {
 public:
  void showDesignCentre() override {}
  void navigateDesign(const DesignWebNavTarget&, DesignNavEntry) override {}
};

// The windows a page opens: a cloud document (at an anchor), a report, the main window.
class WebPageWindows {
 public:
  virtual ~WebPageWindows() = default;
  virtual void openCloudDoc(const QString& docId, const std::optional<QString>& anchor) = 0;
  virtual void openReportWindow(const QUrl& report) = 0;
  virtual void openMainWindow() = 0;
};

class NoWebPageWindows : public WebPageWindows {
 public:
  void openCloudDoc(const QString&, const std::optional<QString>&) override {}
  void openReportWindow(const QUrl&) override {}
  void openMainWindow() override {}
};

// The chat a page hands things to: the session an image goes to (`done` hears false only when
// none could be had), and a new session whose first message is the text (the ingestion's
// checks and toasts).
class WebPageChat {
 public:
  virtual ~WebPageChat() = default;
  virtual void ensureChatSession(std::function<void(bool)> done) = 0;
  virtual void sendAsNewChat(const QString& text) = 0;
};

// No chat: the image goes on as if a session were there; no text is sent.
class NoWebPageChat : public WebPageChat {
 public:
  void ensureChatSession(std::function<void(bool)> done) override { done(true); }
  void sendAsNewChat(const QString&) override {}
};

// The personas: their notices' badge read again ("persona.badge.changed"), and the persona
// page's local-folder messages ("persona.localFolder.pick", ".syncNow", ".unbind", ".status"),
// answered by pushes of the folder sync; false when nothing takes them.
class WebPagePersonas {
 public:
  virtual ~WebPagePersonas() = default;
  virtual void refreshPersonaBadge() = 0;
  virtual bool personaLocalFolder(const QString& type, const QMap<QString, QString>& payload) = 0;
};

// No personas: nothing is read again, and the folder messages are not taken.
class NoWebPagePersonas : public WebPagePersonas {
 public:
  void refreshPersonaBadge() override {}
  bool personaLocalFolder(const QString&, const QMap<QString, QString>&) override { return false; }
};

// The document inbox: its two lists read again ("docInbox.badge.changed").
class WebPageDocInbox {
 public:
  virtual ~WebPageDocInbox() = default;
  virtual void reloadDocInbox() = 0;
};

class NoWebPageDocInbox : public WebPageDocInbox {
 public:
  void reloadDocInbox() override {}
};

// The app state and the chat engine as a chat page's skill hand-off reads and changes them:
// whether someone is signed in, the session the chat shows, the skill forced onto the next turn
// and the composer's hand-off draft.
class WebPageSkills {
 public:
  virtual ~WebPageSkills() = default;
  virtual bool isAuthenticated() = 0;
  virtual std::optional<QString> currentSessionId() = 0;
  virtual std::optional<ForcedSkill> pendingForcedSkill() = 0;
  virtual void setPendingForcedSkill(const std::optional<ForcedSkill>& skill) = 0;
  virtual std::optional<QString> pendingChatDraft() = 0;
  virtual void setPendingChatDraft(const std::optional<QString>& draft) = 0;
};

// Nobody signed in and no session, so every hand-off is refused; nothing is pending.
class NoWebPageSkills : public WebPageSkills {
 public:
  bool isAuthenticated() override { return false; }
  std::optional<QString> currentSessionId() override { return std::nullopt; }
  std::optional<ForcedSkill> pendingForcedSkill() override { return std::nullopt; }
  void setPendingForcedSkill(const std::optional<ForcedSkill>&) override {}
  std::optional<QString> pendingChatDraft() override { return std::nullopt; }
  void setPendingChatDraft(const std::optional<QString>&) override {}
};

// The asset library: an item brought into the chat as a pending attachment named `fileName`
// (opening a session when needed; it reports its own failures), or shown in its preview.
class WebPageAssets {
 public:
  virtual ~WebPageAssets() = default;
  virtual void attachToChat(const AssetItem& item, const QString& fileName) = 0;
  virtual void preview(const AssetItem& item) = 0;
};

class NoWebPageAssets : public WebPageAssets {
 public:
  void attachToChat(const AssetItem&, const QString&) override {}
  void preview(const AssetItem&) override {}
};

// The chat engine, the office editors and the side panel as a page's chat attachment or file
// preview reaches them: the session the chat shows, an office file opened in its editor (`done`
// gets the error text, empty once it opened; false when no editor takes the file), and any other
// file in a tab of the session's side panel.
class WebPageChatFiles {
 public:
  virtual ~WebPageChatFiles() = default;
  virtual std::optional<QString> currentSessionId() = 0;
  virtual bool openOffice(const QString& path, std::function<void(const QString& error)> done) = 0;
  virtual void openFileTab(const QString& sessionId, const QString& path) = 0;
};

// No chat, no editors, no side panel: no session is shown, so every chat attachment is refused,
// an office file is not taken, and no tab opens.
class NoWebPageChatFiles : public WebPageChatFiles {
 public:
  std::optional<QString> currentSessionId() override { return std::nullopt; }
  bool openOffice(const QString&, std::function<void(const QString&)>) override { return false; }
  void openFileTab(const QString&, const QString&) override {}
};

using WebPageSkillsPort = Port<WebPageSkills, NoWebPageSkills>;
using WebPageChatFilesPort = Port<WebPageChatFiles, NoWebPageChatFiles>;
using WebPageAssetsPort = Port<WebPageAssets, NoWebPageAssets>;
using WebPageAppStatePort = Port<WebPageAppState, NoWebPageAppState>;
using WebPageDesignPort = Port<WebPageDesign, NoWebPageDesign>;
using WebPageWindowsPort = Port<WebPageWindows, NoWebPageWindows>;
using WebPageChatPort = Port<WebPageChat, NoWebPageChat>;
using WebPagePersonasPort = Port<WebPagePersonas, NoWebPagePersonas>;
using WebPageDocInboxPort = Port<WebPageDocInbox, NoWebPageDocInbox>;

// The areas the embedded sites' page requests reach, one set for every host; made with the
// app's services and bound by the wiring.
struct WebPageNeighbours {
  WebPageSkillsPort skills{"webPage.skills"};
  WebPageAppStatePort appState{"webPage.appState"};
  WebPageDesignPort design{"webPage.design"};
  WebPageWindowsPort windows{"webPage.windows"};
  WebPageChatPort chat{"webPage.chat"};
  WebPagePersonasPort personas{"webPage.personas"};
  WebPageDocInboxPort docInbox{"webPage.docInbox"};
  WebPageAssetsPort assets{"webPage.assets"};
  WebPageChatFilesPort chatFiles{"webPage.chatFiles"};
};
